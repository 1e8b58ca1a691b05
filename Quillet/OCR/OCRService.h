#pragma once

#include "Quillet/OCR/OCRTypes.h"
#include "Quillet/OCR/VisionOCR.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

struct ScreenshotImage;

// Text recognition on the picture being edited. Synchronous and callable from any thread; the
// window controller keeps it off the main thread because recognition takes seconds.
namespace OCRService {

// One recognised line in canvas points (y up, origin at the picture's lower left).
struct CanvasToken
{
    QRectF rect;
    QString text;
};

struct CanvasProposal
{
    QRectF rect;
    PIIClass cls = PIIClass::number;
    QString text;
};

struct RedactScan
{
    std::vector<CanvasProposal> proposals;
    std::vector<CanvasToken> tokens;
};

// The text of the lines in a region of the canvas, joined with newlines; only the cropped pixels
// are recognised. Nothing when there is no text or anything fails.
std::optional<QString> grabText(const ScreenshotImage &screenshot, const QRectF &region,
    VisionOCR::Plugin &plugin = VisionOCR::Plugin::shared());
std::optional<QString> grabAll(
    const ScreenshotImage &screenshot, VisionOCR::Plugin &plugin = VisionOCR::Plugin::shared());
// Nothing only when the plugin cannot be loaded or there is no picture; a scan that found nothing
// gives two empty lists.
std::optional<RedactScan> redactScan(
    const ScreenshotImage &screenshot, VisionOCR::Plugin &plugin = VisionOCR::Plugin::shared());

// The lines' texts with one newline between neighbours; nothing when that is empty.
std::optional<QString> join(const std::vector<OCRToken> &tokens);

} // namespace OCRService
