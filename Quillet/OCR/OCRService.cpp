/*
 * Feeds a picture, or the part of it under a canvas region, to the recognition plugin and shapes
 * what comes back. The text calls reduce the lines to one string through join, while redactScan
 * keeps the boxes and moves them from the unit square into canvas points.
 */
#include "Quillet/OCR/OCRService.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/OCR/OCRGeometry.h"

#include <QImage>

namespace OCRService {

std::optional<QString> join(const std::vector<OCRToken> &tokens)
{
    QStringList texts;
    for (const OCRToken &token : tokens)
        texts.append(token.text);
    QString joined = texts.join(u'\n');
    // Only the joined string is tested, so two lines with empty texts still give a lone newline.
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QString> grabText(
    const ScreenshotImage &screenshot, const QRectF &region, VisionOCR::Plugin &plugin)
{
    const QImage &image = screenshot.image;
    if (image.isNull())
        return std::nullopt;
    const auto crop
        = OCRGeometry::pixelCropRect(region, screenshot.pointSize(), QSizeF(image.size()));
    if (!crop)
        return std::nullopt;
    // The rectangle already has whole-pixel edges, so toRect moves none of them.
    const QImage cropped = image.copy(crop->toRect());
    if (cropped.isNull())
        return std::nullopt;
    return join(VisionOCR::recognizeText(cropped, plugin));
}

std::optional<QString> grabAll(const ScreenshotImage &screenshot, VisionOCR::Plugin &plugin)
{
    if (screenshot.image.isNull())
        return std::nullopt;
    return join(VisionOCR::recognizeText(screenshot.image, plugin));
}

std::optional<RedactScan> redactScan(const ScreenshotImage &screenshot, VisionOCR::Plugin &plugin)
{
    // The handle is asked for first because scan gives the same empty lists for a plugin that did
    // not load as for a picture without findings.
    if (!plugin.handle() || screenshot.image.isNull())
        return std::nullopt;
    const OCRScan scan = VisionOCR::scan(screenshot.image, plugin);
    const QSizeF pointSize = screenshot.pointSize();
    RedactScan result;
    for (const PIIProposal &proposal : scan.proposals)
        result.proposals.push_back(
            { OCRGeometry::canvasRect(proposal.box, pointSize), proposal.cls, proposal.text });
    for (const OCRToken &token : scan.tokens)
        result.tokens.push_back({ OCRGeometry::canvasRect(token.box, pointSize), token.text });
    return result;
}

} // namespace OCRService
