#include "Quillet/Export/PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>

#include <spng.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct ContextDeleter
{
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Measured on screen-sized pictures (bench/ImageExportBenchmark.cpp): the "up" filter alone keeps
// text and flat panels as small as libpng's per-row choice does, and photos and gradients close
// to it, for a fraction of the filtering time.
int compressionLevel(PngEncoder::Effort effort)
{
    return effort == PngEncoder::Effort::fast ? 2 : 6;
}

bool isOpaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

std::optional<QByteArray> encodeWithQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    buffer.close();
    return bytes;
}

// Opaque rows are packed to RGB one at a time, so no second copy of the picture is made. A
// translucent picture is unpremultiplied by Qt's own conversion, whose rounding its writer and
// reader share.
bool encodeRows(spng_ctx *context, const QImage &image, bool opaque)
{
    if (!opaque) {
        const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
        if (straight.isNull())
            return false;
        for (int y = 0; y < straight.height(); ++y) {
            const int status
                = spng_encode_row(context, straight.constScanLine(y), size_t(straight.width()) * 4);
            if (status != 0 && !(status == SPNG_EOI && y == straight.height() - 1))
                return false;
        }
        return true;
    }
    std::vector<unsigned char> row(size_t(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        unsigned char *out = row.data();
        for (int x = 0; x < image.width(); ++x) {
            *out++ = uchar(qRed(pixels[x]));
            *out++ = uchar(qGreen(pixels[x]));
            *out++ = uchar(qBlue(pixels[x]));
        }
        const int status = spng_encode_row(context, row.data(), row.size());
        if (status != 0 && !(status == SPNG_EOI && y == image.height() - 1))
            return false;
    }
    return true;
}

} // namespace

namespace PngEncoder {

std::optional<QByteArray> encode(const QImage &source, Effort effort)
{
    if (source.isNull())
        return std::nullopt;
    if (source.depth() > 32 || source.pixelFormat().channelCount() > 4)
        return encodeWithQt(source);
    QImage image = source;
    if (image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    const bool opaque = isOpaque(image);

    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return std::nullopt;
    spng_ctx *ctx = context.get();
    spng_ihdr header {};
    header.width = uint32_t(image.width());
    header.height = uint32_t(image.height());
    header.bit_depth = 8;
    header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_ihdr(ctx, &header) != 0
        || spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, compressionLevel(effort)) != 0
        || spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP) != 0)
        return std::nullopt;

    // The colour profile and density Qt's writer would store, so a file reads back the same.
    QByteArray profile
        = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    if (!profile.isEmpty()) {
        spng_iccp iccp {};
        const QByteArray name = image.colorSpace().description().toLatin1().left(79);
        qstrncpy(iccp.profile_name, name.isEmpty() ? "ICC profile" : name.constData(),
            sizeof iccp.profile_name);
        iccp.profile_len = size_t(profile.size());
        iccp.profile = profile.data();
        if (spng_set_iccp(ctx, &iccp) != 0)
            return std::nullopt;
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        spng_phys phys { uint32_t(image.dotsPerMeterX()), uint32_t(image.dotsPerMeterY()), 1 };
        if (spng_set_phys(ctx, &phys) != 0)
            return std::nullopt;
    }

    if (spng_encode_image(
            ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)
        != 0)
        return std::nullopt;
    if (!encodeRows(ctx, image, opaque))
        return std::nullopt;
    size_t length = 0;
    int error = 0;
    void *buffer = spng_get_png_buffer(ctx, &length, &error);
    if (!buffer || error != 0) {
        free(buffer);
        return std::nullopt;
    }
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    free(buffer);
    return bytes;
}

} // namespace PngEncoder
