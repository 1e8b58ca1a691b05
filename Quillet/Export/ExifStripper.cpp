#include "Quillet/Export/ExifStripper.h"

#include "Quillet/Export/PngEncoder.h"

#include <QMimeType>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

uint32_t bigEndian32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t bigEndian16(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return uint16_t((p[0] << 8) | p[1]);
}

// PNG chunks a decoder needs to draw the picture with the right colours; every other chunk (text,
// eXIf, tIME, private ones) is metadata or a hint we can drop.
bool pngChunkKept(std::string_view type)
{
    static constexpr std::array<std::string_view, 14> kept = {
        "IHDR",
        "PLTE",
        "IDAT",
        "IEND",
        "tRNS",
        "gAMA",
        "cHRM",
        "sRGB",
        "iCCP",
        "sBIT",
        "cICP",
        "mDCv",
        "cLLi",
        "pHYs",
    };
    for (std::string_view name : kept) {
        if (name == type)
            return true;
    }
    return false;
}

std::optional<QByteArray> stripPng(const QByteArray &in)
{
    if (!in.startsWith(PngEncoder::kSignature))
        return std::nullopt;
    QByteArray out = PngEncoder::kSignature.toByteArray();
    out.reserve(in.size());
    qsizetype at = PngEncoder::kSignature.size();
    bool sawHeader = false;
    while (true) {
        if (in.size() - at < 12)
            return std::nullopt;
        const uint32_t length = bigEndian32(in, at);
        // The format caps a chunk at 2^31 - 1 bytes; anything past the end means a broken file.
        if (length > 0x7fffffffu || qsizetype(length) > in.size() - at - 12)
            return std::nullopt;
        const std::string_view type(in.constData() + at + 4, 4);
        for (char c : type) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return std::nullopt;
        }
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        const qsizetype chunkSize = 12 + qsizetype(length);
        if (!sawHeader && type != "IHDR")
            return std::nullopt;
        sawHeader = true;
        if (pngChunkKept(type))
            out.append(in.constData() + at, chunkSize);
        else if (critical)
            return std::nullopt; // a chunk the picture may need that we do not know
        at += chunkSize;
        if (type == "IEND")
            return out; // whatever trails the image end is dropped with the metadata
    }
}

enum : uint8_t {
    kSOI = 0xD8,
    kEOI = 0xD9,
    kSOS = 0xDA,
    kAPP0 = 0xE0,
    kAPP2 = 0xE2,
    kAPP14 = 0xEE,
    kCOM = 0xFE,
    kTEM = 0x01,
};

bool isStandalone(uint8_t marker)
{
    return marker == kSOI || marker == kEOI || marker == kTEM || (marker >= 0xD0 && marker <= 0xD7);
}

bool segmentStartsWith(
    const QByteArray &in, qsizetype payload, qsizetype payloadSize, std::string_view prefix)
{
    return payloadSize >= qsizetype(prefix.size())
        && std::string_view(in.constData() + payload, prefix.size()) == prefix;
}

// JPEG segments that shape decoding (tables, frame, scans, restart interval) stay, and of the
// application segments only those that carry colour: JFIF (without its thumbnail), the ICC
// profile and Adobe's colour-transform flag. EXIF, XMP, IPTC, comments and the rest go.
std::optional<QByteArray> stripJpeg(const QByteArray &in)
{
    const auto byte = [&in](qsizetype at) { return uint8_t(in.at(at)); };
    if (in.size() < 4 || byte(0) != 0xFF || byte(1) != kSOI)
        return std::nullopt;
    QByteArray out;
    out.reserve(in.size());
    out.append(in.constData(), 2);
    qsizetype at = 2;
    bool sawScan = false;
    while (true) {
        if (at + 2 > in.size() || byte(at) != 0xFF)
            return std::nullopt;
        // Fill bytes may precede a marker.
        while (at + 1 < in.size() && byte(at + 1) == 0xFF)
            ++at;
        if (at + 2 > in.size())
            return std::nullopt;
        const uint8_t marker = byte(at + 1);
        if (marker == kEOI) {
            if (!sawScan)
                return std::nullopt;
            out.append("\xFF\xD9", 2);
            return out; // trailing data (thumbnails, multi-picture extras) is dropped
        }
        if (marker == 0x00 || marker == kSOI)
            return std::nullopt;
        if (isStandalone(marker)) {
            out.append(in.constData() + at, 2);
            at += 2;
            continue;
        }
        if (at + 4 > in.size())
            return std::nullopt;
        const qsizetype length = bigEndian16(in, at + 2);
        if (length < 2 || at + 2 + length > in.size())
            return std::nullopt;
        const qsizetype payload = at + 4;
        const qsizetype payloadSize = length - 2;
        const qsizetype segmentEnd = at + 2 + length;

        if (marker == kAPP0
            && segmentStartsWith(in, payload, payloadSize, std::string_view("JFIF\0", 5))) {
            if (payloadSize < 14)
                return std::nullopt;
            // Version, units and density stay; the embedded thumbnail does not.
            QByteArray jfif = in.mid(at, 2 + 2 + 14);
            jfif[2] = 0;
            jfif[3] = 16;
            jfif[2 + 2 + 12] = 0;
            jfif[2 + 2 + 13] = 0;
            out.append(jfif);
        } else if (marker == kAPP2
            && segmentStartsWith(in, payload, payloadSize, std::string_view("ICC_PROFILE\0", 12))) {
            out.append(in.constData() + at, segmentEnd - at);
        } else if (marker == kAPP14 && segmentStartsWith(in, payload, payloadSize, "Adobe")) {
            out.append(in.constData() + at, segmentEnd - at);
        } else if ((marker >= kAPP0 && marker <= 0xEF) || marker == kCOM) {
            // metadata: dropped
        } else {
            out.append(in.constData() + at, segmentEnd - at);
        }
        at = segmentEnd;

        if (marker == kSOS) {
            sawScan = true;
            // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a
            // restart marker; it is copied as it stands.
            const qsizetype start = at;
            while (true) {
                if (at + 1 >= in.size())
                    return std::nullopt;
                if (byte(at) == 0xFF) {
                    const uint8_t next = byte(at + 1);
                    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                        break;
                }
                ++at;
            }
            out.append(in.constData() + start, at - start);
        }
    }
}

} // namespace

namespace ExifStripper {

QByteArray strip(const QByteArray &from, const QMimeType &uti)
{
    std::optional<QByteArray> stripped;
    if (uti.inherits(QStringLiteral("image/png")))
        stripped = stripPng(from);
    else if (uti.inherits(QStringLiteral("image/jpeg")))
        stripped = stripJpeg(from);
    return stripped.value_or(from);
}

} // namespace ExifStripper
