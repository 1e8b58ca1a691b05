#include "Quillet/Capture/FileLoader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSizeF>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcFileLoader, "fileloader")

namespace {

using FileLoader::kImportBackingScale;

// Qt refuses to allocate more than 128 MB for a decoded picture by default, which turns away
// legal imports; the pixel budget at eight bytes a pixel (16-bit channels) fits exactly. The
// limit is process-wide, so it is raised only while one of our own decodes runs.
class RaisedAllocationLimit
{
public:
    RaisedAllocationLimit()
    {
        std::lock_guard lock(s_mutex);
        if (s_holders++ == 0) {
            s_previous = QImageReader::allocationLimit();
            constexpr int64_t budgetMiB = FileLoader::kLargestPicturePixels * 8 / (1024 * 1024);
            if (s_previous > 0 && s_previous < budgetMiB)
                QImageReader::setAllocationLimit(int(budgetMiB));
        }
    }
    ~RaisedAllocationLimit()
    {
        std::lock_guard lock(s_mutex);
        if (--s_holders == 0)
            QImageReader::setAllocationLimit(s_previous);
    }
    RaisedAllocationLimit(const RaisedAllocationLimit &) = delete;
    RaisedAllocationLimit &operator=(const RaisedAllocationLimit &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_holders = 0;
    static inline int s_previous = 0;
};

// QImage keeps a file's text (author, comments, software) and writes it into every PNG made from
// it, including the session's base image, and cannot drop it. A new image over the same pixels
// leaves it behind without a second copy of a picture that may take a gigabyte.
QImage withoutText(QImage image)
{
    if (image.textKeys().isEmpty())
        return image;
    auto *owner = new QImage(std::move(image));
    uchar *pixels = owner->bits(); // the only reference, so no copy is made
    QImage clean(
        pixels, owner->width(), owner->height(), owner->bytesPerLine(), owner->format(),
        [](void *info) { delete static_cast<QImage *>(info); }, owner);
    clean.setColorTable(owner->colorTable());
    clean.setColorSpace(owner->colorSpace());
    return clean;
}

ScreenshotImage imported(QImage image)
{
    image = withoutText(std::move(image));
    image.setDevicePixelRatio(kImportBackingScale);
    return ScreenshotImage { std::move(image), kImportBackingScale, std::nullopt };
}

// Anything but a regular file (a FIFO would block the open, a device never ends) is unreadable.
bool existsButIsNoFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// Vector formats draw from instructions that may name other files (an SVG's <image href>), so
// only the raster formats are imported, whatever the file's name says.
bool isRasterFormat(QByteArrayView format)
{
    return format != "svg" && format != "svgz";
}

// Byte ranges of a file presented as one device, so that a decoder reads the file with some of
// its parts left out and nothing copied.
class SpanDevice final : public QIODevice
{
public:
    struct Span
    {
        qsizetype offset;
        qsizetype length;
    };

    SpanDevice(const uchar *data, std::vector<Span> spans)
        : m_data(data)
        , m_spans(std::move(spans))
    {
        qsizetype total = 0;
        for (const Span &span : m_spans) {
            m_starts.push_back(total);
            total += span.length;
        }
        m_size = total;
        open(QIODevice::ReadOnly);
    }

    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        qint64 at = pos();
        qint64 copied = 0;
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), at);
        size_t index = size_t(it - m_starts.begin()) - 1;
        while (copied < maxSize && at < m_size && index < m_spans.size()) {
            const Span &span = m_spans[index];
            const qint64 within = at - m_starts[index];
            const qint64 count = std::min<qint64>(maxSize - copied, span.length - within);
            std::memcpy(out + copied, m_data + span.offset + within, size_t(count));
            copied += count;
            at += count;
            ++index;
        }
        return copied;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const uchar *m_data;
    std::vector<Span> m_spans;
    std::vector<qsizetype> m_starts;
    qint64 m_size = 0;
};

uint32_t bigEndian32(const uchar *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct PngHeader
{
    int64_t width = 0;
    int64_t height = 0;
    int bitDepth = 0;
    int channels = 0;
    bool interlaced = false;
};

// The bytes of filtered rows the header calls for: what the pixel data inflates to.
int64_t pngRawBytes(const PngHeader &header)
{
    const auto rows = [&](int64_t width, int64_t height) {
        if (width == 0 || height == 0)
            return int64_t(0);
        // Both sides are below 2^31, so only the last product can overflow; it saturates.
        int64_t bytes = 0;
        if (__builtin_mul_overflow(
                height, 1 + (width * header.channels * header.bitDepth + 7) / 8, &bytes))
            return std::numeric_limits<int64_t>::max();
        return bytes;
    };
    if (!header.interlaced)
        return rows(header.width, header.height);
    // Adam7: the seven passes' starting column and row and their steps.
    static constexpr int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
        { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    int64_t total = 0;
    for (const auto &[x0, y0, dx, dy] : passes) {
        const int64_t width = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
        const int64_t height = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
        if (__builtin_add_overflow(total, rows(width, height), &total))
            return std::numeric_limits<int64_t>::max();
    }
    return total;
}

// Inflates the pixel data into a scratch buffer, stopping as soon as it yields more than the
// picture needs: libpng would otherwise inflate all of a stream that follows a tiny picture (a
// megabyte of it becomes a gigabyte) before it finds that the data is too long.
bool pngDataWithinSize(
    const uchar *data, const std::vector<SpanDevice::Span> &pieces, int64_t rawBytes)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(64 * 1024);
    bool ended = false;
    bool within = true;
    for (const SpanDevice::Span &piece : pieces) {
        stream.next_in = const_cast<uchar *>(data + piece.offset);
        stream.avail_in = uInt(piece.length);
        while (stream.avail_in > 0 && !ended && within) {
            stream.next_out = scratch.data();
            stream.avail_out = uInt(scratch.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                ended = true;
            else if (status != Z_OK)
                break; // broken data: the decoder refuses it itself
            within = int64_t(stream.total_out) <= rawBytes;
        }
        if (ended || !within)
            break;
    }
    inflateEnd(&stream);
    return within;
}

// The PNG's chunks checked before any decoder sees them: each must fit in the bytes left (libpng
// allocates what a text chunk declares before it finds the file short), the pixel data may not
// inflate past the picture's size, and the text chunks (dropped from the import anyway, and
// each a compressed stream of its own) are left out of the ranges handed to the decoder.
std::optional<std::vector<SpanDevice::Span>> checkedPngSpans(const uchar *data, qsizetype size)
{
    static constexpr unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return std::nullopt;
    std::vector<SpanDevice::Span> spans { { 0, 8 } };
    std::vector<SpanDevice::Span> pixelData;
    PngHeader header;
    qsizetype at = 8;
    while (true) {
        if (size - at < 12)
            return std::nullopt;
        const uint32_t length = bigEndian32(data + at);
        if (length > 0x7fffffffu || qsizetype(length) > size - at - 12)
            return std::nullopt;
        const QByteArrayView type(data + at + 4, 4);
        const qsizetype chunkSize = 12 + qsizetype(length);
        if (at == 8) {
            if (type != "IHDR" || length != 13)
                return std::nullopt;
            const uchar *fields = data + at + 8;
            static constexpr int channelsOfType[7] = { 1, 0, 3, 1, 2, 0, 4 };
            header.width = bigEndian32(fields);
            header.height = bigEndian32(fields + 4);
            header.bitDepth = fields[8];
            header.channels = fields[9] < 7 ? channelsOfType[fields[9]] : 0;
            header.interlaced = fields[12] == 1;
            if (header.channels == 0 || header.bitDepth < 1 || header.bitDepth > 16)
                return std::nullopt;
        }
        const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (!text) {
            if (spans.back().offset + spans.back().length == at)
                spans.back().length += chunkSize;
            else
                spans.push_back({ at, chunkSize });
        }
        if (type == "IDAT")
            pixelData.push_back({ at + 8, qsizetype(length) });
        at += chunkSize;
        if (type == "IEND")
            break;
    }
    if (!pngDataWithinSize(data, pixelData, pngRawBytes(header)))
        return std::nullopt;
    return spans;
}

// One open file for the size check and the decode alike, so that both see the same bytes.
struct OpenImage
{
    QFile file;
    std::unique_ptr<SpanDevice> pngSpans;
    QImageReader reader;
};

std::optional<FileLoaderError> openChecked(const QString &path, OpenImage &open)
{
    if (existsButIsNoFile(path))
        return FileLoaderError::unreadable;
    open.file.setFileName(path);
    if (!open.file.open(QIODevice::ReadOnly))
        return FileLoaderError::unreadable;
    if (open.file.size() > FileLoader::kLargestFileBytes)
        return FileLoaderError::tooLarge;

    QImageReader &reader = open.reader;
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setDevice(&open.file);
    if (!reader.canRead() || !isRasterFormat(reader.format()))
        return FileLoaderError::unreadable;
    if (reader.format() == "png") {
        const qint64 size = open.file.size();
        const uchar *data = size > 0 ? open.file.map(0, size) : nullptr;
        if (!data)
            return FileLoaderError::unreadable;
        std::optional<std::vector<SpanDevice::Span>> spans = checkedPngSpans(data, qsizetype(size));
        if (!spans)
            return FileLoaderError::unreadable;
        open.pngSpans = std::make_unique<SpanDevice>(data, std::move(*spans));
        reader.setDevice(open.pngSpans.get());
        reader.setDecideFormatFromContent(false);
        reader.setFormat("png");
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return FileLoaderError::unreadable;
    if (!FileLoader::decodedSizeWithinBudget(size.width(), size.height()))
        return FileLoaderError::tooLarge;
    return std::nullopt;
}

// Pixels at the import scale, or none when the points do not give a whole number of pixels that
// fits an int.
std::optional<QSize> importPixelSize(QSizeF points)
{
    const double width = points.width() * kImportBackingScale;
    const double height = points.height() * kImportBackingScale;
    if (!(width >= 0 && width < 2147483647.0) || !(height >= 0 && height < 2147483647.0))
        return std::nullopt;
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

QString openPanelFilter(const QStringList &mimeNames, const QString &title)
{
    const QMimeDatabase database;
    QStringList patterns;
    for (const QString &name : mimeNames) {
        for (const QString &pattern : database.mimeTypeForName(name).globPatterns()) {
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    return title + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

std::optional<QString> runOpenPanel(QWidget *parent, const QString &message, const QString &filter)
{
    QFileDialog panel(parent, message);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel.setNameFilter(filter);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace

QString rawValue(FileLoaderError error)
{
    switch (error) {
    case FileLoaderError::unreadable:
        return QStringLiteral("unreadable");
    case FileLoaderError::tooLarge:
        return QStringLiteral("tooLarge");
    }
    Q_UNREACHABLE();
}

QString localizedDescription(FileLoaderError error)
{
    return QStringLiteral(
        "The operation couldn’t be completed. (Quillet.FileLoaderError error %1.)")
        .arg(int(error));
}

namespace FileLoader {

std::optional<QString> showImageOpenPanel(QWidget *parent)
{
    // PNG, JPEG, TIFF and HEIC lead, then every other picture the readers here can decode.
    QStringList types = { QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/tiff"), QStringLiteral("image/heic") };
    for (const QByteArray &name : QImageReader::supportedMimeTypes()) {
        const QString type = QString::fromLatin1(name);
        if (type.startsWith(u"image/") && !type.startsWith(u"image/svg") && !types.contains(type))
            types.append(type);
    }
    return runOpenPanel(parent, QStringLiteral("Choose an image to mark up."),
        openPanelFilter(types, QStringLiteral("Images")));
}

std::optional<QString> showPDFOpenPanel(QWidget *parent)
{
    return runOpenPanel(parent, QStringLiteral("Choose a PDF (first page will be loaded)."),
        openPanelFilter({ QStringLiteral("application/pdf") }, QStringLiteral("PDF")));
}

Result<std::monostate, FileLoaderError> validateImportSize(const QString &path)
{
    OpenImage open;
    if (const auto error = openChecked(path, open))
        return Failure(*error);
    return std::monostate();
}

Result<ScreenshotImage, FileLoaderError> loadImage(const QString &path)
{
    OpenImage open;
    if (const auto error = openChecked(path, open))
        return Failure(*error);
    QImage image;
    {
        const RaisedAllocationLimit raised;
        image = open.reader.read();
    }
    if (image.isNull())
        return Failure(FileLoaderError::unreadable);
    return imported(std::move(image));
}

ScreenshotImage blankCanvas(QSizeF size)
{
    QImage image;
    const std::optional<QSize> pixels = importPixelSize(size);
    if (pixels && pixels->width() > 0 && pixels->height() > 0
        && decodedSizeWithinBudget(pixels->width(), pixels->height())) {
        image = QImage(*pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
    }
    return imported(std::move(image));
}

bool decodedSizeWithinBudget(int64_t pixelsWide, int64_t pixelsHigh)
{
    int64_t pixels = 0;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(pixelsWide, pixelsHigh, &pixels))
        return false;
    if (__builtin_mul_overflow(pixels, kBytesPerPixel, &bytes))
        return false;
    return pixels <= kLargestPicturePixels;
}

} // namespace FileLoader
