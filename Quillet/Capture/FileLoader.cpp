#include "Quillet/Capture/FileLoader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSizeF>

#include <cmath>

namespace {

using FileLoader::kImportBackingScale;

// Qt refuses to allocate more than 128 MB for a decoded picture by default, which turns away
// legal imports; the pixel budget at eight bytes a pixel (16-bit channels) fits exactly.
void raiseAllocationLimit()
{
    static const bool raised = [] {
        constexpr int64_t budgetMiB = FileLoader::kLargestPicturePixels * 8 / (1024 * 1024);
        if (QImageReader::allocationLimit() < budgetMiB)
            QImageReader::setAllocationLimit(int(budgetMiB));
        return true;
    }();
    Q_UNUSED(raised);
}

// QImage keeps a file's text chunks (author, comments, software) and writes them into every PNG
// made from it, including the session's base image; QImage cannot drop them, so copy the pixels.
QImage withoutText(const QImage &image)
{
    if (image.textKeys().isEmpty())
        return image;
    QImage clean = QImage(
        image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format())
                       .copy();
    clean.setColorTable(image.colorTable());
    clean.setColorSpace(image.colorSpace());
    return clean;
}

ScreenshotImage imported(QImage image)
{
    image = withoutText(image);
    image.setDevicePixelRatio(kImportBackingScale);
    return ScreenshotImage { std::move(image), kImportBackingScale, std::nullopt };
}

// Anything but a regular file (a FIFO would block the open, a device never ends) is unreadable.
bool existsButIsNoFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// Opens the file once, for the size check and the decode alike, so that both see the same bytes.
std::optional<FileLoaderError> openChecked(const QString &path, QFile &file, QImageReader &reader)
{
    if (existsButIsNoFile(path))
        return FileLoaderError::unreadable;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileLoaderError::unreadable;
    if (file.size() > FileLoader::kLargestFileBytes)
        return FileLoaderError::tooLarge;

    raiseAllocationLimit();
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setDevice(&file);
    if (!reader.canRead())
        return FileLoaderError::unreadable;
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
        if (type.startsWith(u"image/") && !types.contains(type))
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
    QFile file;
    QImageReader reader;
    if (const auto error = openChecked(path, file, reader))
        return Failure(*error);
    return std::monostate();
}

Result<ScreenshotImage, FileLoaderError> loadImage(const QString &path)
{
    QFile file;
    QImageReader reader;
    if (const auto error = openChecked(path, file, reader))
        return Failure(*error);
    QImage image = reader.read();
    if (image.isNull())
        return Failure(FileLoaderError::unreadable);
    return imported(std::move(image));
}

Result<ScreenshotImage, FileLoaderError> loadPDFFirstPage(const QString &path)
{
    if (existsButIsNoFile(path))
        return Failure(FileLoaderError::unreadable);
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return Failure(FileLoaderError::unreadable);
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0) || !(points.height() > 0))
        return Failure(FileLoaderError::unreadable);
    // The page is rendered once, at the import scale, so its pixels count against the same budget
    // as a decoded image.
    const std::optional<QSize> pixels = importPixelSize(points);
    if (!pixels || !decodedSizeWithinBudget(pixels->width(), pixels->height()))
        return Failure(FileLoaderError::tooLarge);
    if (pixels->isEmpty())
        return Failure(FileLoaderError::unreadable);

    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage page = document.render(0, *pixels, options);
    if (page.isNull() || page.size() != *pixels)
        return Failure(FileLoaderError::unreadable);
    page.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&page);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(page.rect(), Qt::white);
    }
    return imported(std::move(page));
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
