// The plugin's C entry points: validate the image, recognise, and hand back compact JSON.
#include "QuilletVision/QuilletVision.h"
#include "QuilletVision/VisionCore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Tesseract keeps coordinates in 16 bits and Leptonica refuses rows past its own limit (handing
// Tesseract a null picture it then dereferences), so a longer side is scaled down to this first.
// The results are normalised, so the scale never shows in them.
constexpr int kLargestSide = 32000;

// Leptonica reports to stderr by default; the plugin logs nothing.
void silenceLeptonica()
{
    static std::once_flag once;
    std::call_once(once, [] {
        leptSetStderrHandler([](const char *) {});
        setMsgSeverity(L_SEVERITY_NONE);
    });
}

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

// The picture within kLargestSide on both sides, the aspect kept as far as whole pixels allow:
// each pixel the mean of the block of source pixels it covers, composited over white as the grey
// conversion composites them, so the result is opaque.
std::vector<uint8_t> scaledDown(const quillet_vision_image &image, int width, int height)
{
    std::vector<uint8_t> scaled(size_t(width) * size_t(height) * 4);
    std::vector<uint64_t> sums(size_t(width) * 3);
    std::vector<uint64_t> counts(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const int64_t top = int64_t(y) * image.height / height;
        const int64_t bottom = std::max(top + 1, int64_t(y + 1) * image.height / height);
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int64_t sy = top; sy < bottom; ++sy) {
            const uint8_t *row = image.pixels + sy * image.bytes_per_line;
            for (int x = 0; x < width; ++x) {
                const int64_t left = int64_t(x) * image.width / width;
                const int64_t right = std::max(left + 1, int64_t(x + 1) * image.width / width);
                for (int64_t sx = left; sx < right; ++sx) {
                    const uint8_t *pixel = row + 4 * sx;
                    const uint32_t alpha = pixel[3];
                    for (int c = 0; c < 3; ++c)
                        sums[size_t(3 * x + c)] += (pixel[c] * alpha + 255 * (255 - alpha)) / 255;
                }
                counts[size_t(x)] += uint64_t(right - left);
            }
        }
        uint8_t *out = scaled.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const uint64_t count = counts[size_t(x)];
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = uint8_t((sums[size_t(3 * x + c)] + count / 2) / count);
            out[4 * x + 3] = 255;
        }
    }
    return scaled;
}

GreyImage greyImageOf(const quillet_vision_image *image)
{
    silenceLeptonica();
    if (!isValid(image))
        return {};
    const int longest = std::max(image->width, image->height);
    if (longest <= kLargestSide)
        return VisionCore::greyImage(
            image->pixels, image->width, image->height, image->bytes_per_line);
    const double scale = double(kLargestSide) / longest;
    const int width = std::clamp(int(image->width * scale + 0.5), 1, kLargestSide);
    const int height = std::clamp(int(image->height * scale + 0.5), 1, kLargestSide);
    const std::vector<uint8_t> scaled = scaledDown(*image, width, height);
    return VisionCore::greyImage(scaled.data(), width, height, 4 * width);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int quillet_vision_available(void)
{
    try {
        silenceLeptonica();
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

__attribute__((visibility("default"))) int32_t quillet_vision_release_idle(void)
{
    try {
        return int32_t(VisionCore::releaseIdleEngines());
    } catch (...) {
        return 0;
    }
}

} // extern "C"
