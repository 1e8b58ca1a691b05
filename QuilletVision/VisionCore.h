#pragma once

#include "Quillet/OCR/OCRTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture to recognise: grey levels, one byte a pixel, dark text already made dark on light.
struct GreyImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Drives Tesseract. Every operation runs synchronously on the calling thread.
namespace VisionCore {

// RGBA8888 with straight alpha, top row first, composited over white and turned into grey levels;
// light text on a dark background is inverted, as Tesseract reads dark text on light far better.
GreyImage greyImage(const uint8_t *rgba, int width, int height, int bytesPerLine);

// True when Tesseract can load its English model.
bool modelAvailable();

// Frees the initialised engines no recognition is using; the next call loads one again. Returns
// how many were freed.
size_t releaseIdleEngines();

// The lines in reading order: top to bottom in bands of 2 % of the height, then left to right.
std::vector<OCRToken> recognizeLines(const GreyImage &image);
// The lines in reading order and the sensitive data found in them, in recognition order.
OCRScan scan(const GreyImage &image);

} // namespace VisionCore
