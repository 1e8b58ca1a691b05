// The plugin's C entry points: validate the image, recognise, and hand back compact JSON.
#include "QuilletVision/QuilletVision.h"
#include "QuilletVision/VisionCore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>

namespace {

bool isValid(const quillet_vision_image *image)
{
    return image && image->pixels && image->width > 0 && image->height > 0
        && int64_t(image->bytes_per_line) >= 4 * int64_t(image->width);
}

QJsonObject boxDict(const QRectF &box)
{
    return QJsonObject { { QStringLiteral("x"), box.x() }, { QStringLiteral("y"), box.y() },
        { QStringLiteral("w"), box.width() }, { QStringLiteral("h"), box.height() } };
}

QJsonObject tokenDict(const OCRToken &token)
{
    QJsonObject object = boxDict(token.box);
    object.insert(QStringLiteral("t"), token.text);
    return object;
}

QJsonObject proposalDict(const PIIProposal &proposal)
{
    QJsonObject object = boxDict(proposal.box);
    object.insert(QStringLiteral("t"), proposal.text);
    object.insert(QStringLiteral("c"), rawValue(proposal.cls));
    return object;
}

QJsonArray tokenArray(const std::vector<OCRToken> &tokens)
{
    QJsonArray array;
    for (const OCRToken &token : tokens)
        array.append(tokenDict(token));
    return array;
}

// A malloc'd copy, so that quillet_vision_free can release it whoever allocated Qt's buffer.
char *jsonString(const QJsonDocument &document)
{
    const QByteArray json = document.toJson(QJsonDocument::Compact);
    char *copy = static_cast<char *>(std::malloc(size_t(json.size()) + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, json.constData(), size_t(json.size()) + 1);
    return copy;
}

GreyImage greyImageOf(const quillet_vision_image *image)
{
    if (!isValid(image))
        return {};
    return VisionCore::greyImage(image->pixels, image->width, image->height, image->bytes_per_line);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int quillet_vision_available(void)
{
    try {
        return VisionCore::modelAvailable() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) char *quillet_vision_lines_json(
    const quillet_vision_image *image)
{
    try {
        std::vector<OCRToken> tokens;
        try {
            tokens = VisionCore::recognizeLines(greyImageOf(image));
        } catch (...) {
            // A failed recognition reads as a picture without text.
            tokens.clear();
        }
        return jsonString(QJsonDocument(tokenArray(tokens)));
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) char *quillet_vision_scan_json(
    const quillet_vision_image *image)
{
    try {
        OCRScan scan;
        try {
            scan = VisionCore::scan(greyImageOf(image));
        } catch (...) {
            scan = {};
        }
        QJsonArray proposals;
        for (const PIIProposal &proposal : scan.proposals)
            proposals.append(proposalDict(proposal));
        const QJsonObject object { { QStringLiteral("tokens"), tokenArray(scan.tokens) },
            { QStringLiteral("proposals"), proposals } };
        return jsonString(QJsonDocument(object));
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void quillet_vision_free(char *json)
{
    std::free(json);
}

} // extern "C"
