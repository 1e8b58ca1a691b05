#pragma once

#include "Quillet/Editor/ScreenshotImage.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QSize>

#include <functional>

// One picture written in every pixel format the importers meet, each file made the way other
// programs write it: PNG of every colour type, bit depth and interlacing, JPEG baseline,
// progressive and CMYK, GIF, TIFF, WebP and BMP. The picture is 96 × 64 pixels, its left half
// `left` and its right half `right` (which may be translucent).
namespace PictureFormats {

constexpr QSize kPictureSize { 96, 64 };
// Points well inside each half, in picture pixels.
constexpr QPoint kLeftPoint { 12, 32 };
constexpr QPoint kRightPoint { 84, 32 };

struct Sample
{
    const char *name;
    QByteArray bytes;
    QColor left;
    QColor right;
    int tolerance; // per channel, for lossy formats and alpha rounding
};

QList<Sample> everyFormat();

// The landed picture is in the canvas's pixel format at that scale, with the sample's colours.
void expectLanded(const ScreenshotImage &landed, double scale, const Sample &sample);
// The canvas shows it at zooms 0.5 and 1.5, which resample it, and the flattener paints it, with
// the sample's colours.
void expectShownAndFlattened(const ScreenshotImage &landed, const Sample &sample);

// The PNG encoder behind the samples: `samples(x, y)` gives a pixel's channels at the bit depth,
// or `filteredRows` holds the pixel data before compression as it stands.
QByteArray png(int width, int height, int bitDepth, int colourType, bool interlaced,
    const std::function<QList<uint16_t>(int x, int y)> &samples, const QByteArray &palette = {},
    const QByteArray &transparency = {}, const QByteArray &filteredRows = {});

// A CMYK JPEG as Adobe applications write it (inverted channels, Adobe marker), through libjpeg.
QByteArray cmykJpeg(int width, int height, const std::function<QColor(int x, int y)> &colour);

} // namespace PictureFormats
