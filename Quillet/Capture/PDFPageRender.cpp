/*
 * Stores a page image as a fixed header followed by its rows, and loads it back. The writer and
 * the reader share the magic, the header offsets and the row size, so a change to one side must be
 * matched in the other. The reader checks everything it can before it allocates the image.
 */
#include "Quillet/Capture/PDFPageRender.h"

#include "Quillet/Platform/DescriptorWrite.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

constexpr char kMagic[8] = { 'Q', 'P', 'D', 'F', 'P', 'A', 'G', 'E' };
constexpr qint64 kHeaderBytes = 16;

} // namespace

namespace PDFPageRender {

// The suffix keeps the partial file in the target's directory, so the rename stays within one
// filesystem.
QString partialPath(const QString &path)
{
    return path + QStringLiteral(".part");
}

bool writePixels(const QImage &page, const QString &path)
{
    if (page.format() != QImage::Format_ARGB32_Premultiplied || page.isNull())
        return false;
    const QByteArray partial = QFile::encodeName(partialPath(path));
    // O_EXCL makes the open fail if the partial file already exists, so two writers cannot share
    // it.
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char header[kHeaderBytes];
    std::memcpy(header, kMagic, sizeof kMagic);
    // Width fills bytes 8 to 11 and height 12 to 15; a width of 640 is stored as 80 02 00 00.
    qToLittleEndian<quint32>(quint32(page.width()), header + 8);
    qToLittleEndian<quint32>(quint32(page.height()), header + 12);
    bool written = DescriptorWrite::writeAll(fd, header, kHeaderBytes);
    const qint64 rowBytes = qint64(page.width()) * FileLoader::kBytesPerPixel;
    for (int y = 0; written && y < page.height(); ++y)
        written = DescriptorWrite::writeAll(
            fd, reinterpret_cast<const char *>(page.constScanLine(y)), rowBytes);
    const bool closed = ::close(fd) == 0;
    // The rename comes last because close can still report a failed write.
    if (!written || !closed
        || ::rename(partial.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(partial.constData());
        return false;
    }
    return true;
}

std::optional<QImage> readPixels(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    char header[kHeaderBytes];
    if (file.read(header, kHeaderBytes) != kHeaderBytes
        || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const quint32 width = qFromLittleEndian<quint32>(header + 8);
    const quint32 height = qFromLittleEndian<quint32>(header + 12);
    // The int limits keep the casts below from turning negative.
    if (width < 1 || height < 1 || width > quint32(std::numeric_limits<int>::max())
        || height > quint32(std::numeric_limits<int>::max())
        || !FileLoader::decodedSizeWithinBudget(width, height))
        return std::nullopt;
    const qint64 rowBytes = qint64(width) * FileLoader::kBytesPerPixel;
    // An exact match refuses both truncated files and trailing bytes.
    if (file.size() != kHeaderBytes + rowBytes * height)
        return std::nullopt;
    QImage page(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (page.isNull())
        return std::nullopt;
    for (int y = 0; y < page.height(); ++y) {
        if (file.read(reinterpret_cast<char *>(page.scanLine(y)), rowBytes) != rowBytes)
            return std::nullopt;
    }
    return page;
}

} // namespace PDFPageRender
