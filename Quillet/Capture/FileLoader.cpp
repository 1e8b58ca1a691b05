#include "Quillet/Capture/FileLoader.h"

#include "Quillet/Capture/RasterDecoder.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>
#include <QScreen>
#include <QSizeF>
#include <QStandardPaths>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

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

// The picture as the canvas takes it, at that backing scale.
ScreenshotImage imported(QImage image, double backingScale = kImportBackingScale)
{
    image = ScreenshotImage::canvasPixels(std::move(image));
    image.setDevicePixelRatio(backingScale);
    return ScreenshotImage { std::move(image), backingScale, std::nullopt };
}

FileLoaderError errorOf(RasterDecoder::Refusal refusal)
{
    return refusal == RasterDecoder::Refusal::tooLarge ? FileLoaderError::tooLarge
                                                       : FileLoaderError::unreadable;
}

// Anything but a regular file (a FIFO would block the open, a device never ends) is unreadable.
bool existsButIsNoFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// One open file for the size check and the decode alike, mapped so that both read the same bytes
// in place.
struct OpenImage
{
    QFile file;
    QByteArrayView bytes;
};

std::optional<FileLoaderError> openMapped(const QString &path, OpenImage &open)
{
    if (existsButIsNoFile(path))
        return FileLoaderError::unreadable;
    open.file.setFileName(path);
    if (!open.file.open(QIODevice::ReadOnly))
        return FileLoaderError::unreadable;
    const qint64 size = open.file.size();
    if (size > FileLoader::kLargestFileBytes)
        return FileLoaderError::tooLarge;
    const uchar *data = size > 0 ? open.file.map(0, size) : nullptr;
    if (!data)
        return FileLoaderError::unreadable;
    open.bytes = QByteArrayView(data, qsizetype(size));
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

// The folder the last open panel's choice was in, for the next panel of this run.
QString &lastOpenFolder()
{
    static QString folder;
    return folder;
}

std::optional<QString> runOpenPanel(QWidget *parent, const QString &message, const QString &filter)
{
    QFileDialog panel(parent, message);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel.setNameFilter(filter);
    // A panel given no folder, or one that is gone, starts in the working directory.
    panel.setDirectory(FileLoader::openPanelFolder());
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    lastOpenFolder() = QFileInfo(chosen.first()).absolutePath();
    return chosen.first();
}

// Runs the decode on the shared pool and hands its result to the context's thread. The watcher is
// the context's child, so a context that goes first takes the completion with it.
void completeOnContext(std::function<FileLoader::ImageOutcome()> decode, QObject *context,
    FileLoader::ImageCompletion completion)
{
    using Watcher = QFutureWatcher<FileLoader::ImageOutcome>;
    auto *watcher = new Watcher(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, completion = std::move(completion)]() mutable {
            // Held here: the completion may end the context, and the watcher with it.
            const FileLoader::ImageCompletion complete = std::move(completion);
            QFuture<FileLoader::ImageOutcome> done = watcher->future();
            watcher->deleteLater();
            if (!complete || !done.isValid() || done.resultCount() < 1)
                return;
            // Taken, not copied: a second reference to the pixels would make the canvas's first
            // write copy the whole picture.
            complete(done.takeResult());
        });
    watcher->setFuture(QtConcurrent::run(std::move(decode)));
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

QString openPanelFolder()
{
    for (const QString &folder :
        { lastOpenFolder(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) }) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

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
    if (const auto error = openMapped(path, open))
        return Failure(*error);
    if (const std::optional<RasterDecoder::Refusal> refusal = RasterDecoder::check(open.bytes))
        return Failure(errorOf(*refusal));
    return std::monostate();
}

Result<ScreenshotImage, FileLoaderError> loadImage(const QString &path, double backingScale)
{
    OpenImage open;
    if (const auto error = openMapped(path, open))
        return Failure(*error);
    std::variant<QImage, RasterDecoder::Refusal> decoded = RasterDecoder::decode(open.bytes);
    if (const auto *refusal = std::get_if<RasterDecoder::Refusal>(&decoded))
        return Failure(errorOf(*refusal));
    ScreenshotImage screenshot = imported(std::get<QImage>(std::move(decoded)), backingScale);
    if (screenshot.image.isNull())
        return Failure(FileLoaderError::unreadable);
    return screenshot;
}

void loadImageOffThread(
    const QString &path, double backingScale, QObject *context, ImageCompletion completion)
{
    completeOnContext([path, backingScale] { return loadImage(path, backingScale); }, context,
        std::move(completion));
}

void decodeOffThread(
    QByteArray bytes, double backingScale, QObject *context, ImageCompletion completion)
{
    completeOnContext(
        [bytes = std::move(bytes), backingScale]() -> ImageOutcome {
            std::variant<QImage, RasterDecoder::Refusal> decoded = RasterDecoder::decode(bytes);
            if (const auto *refusal = std::get_if<RasterDecoder::Refusal>(&decoded))
                return Failure(errorOf(*refusal));
            ScreenshotImage screenshot
                = imported(std::get<QImage>(std::move(decoded)), backingScale);
            if (screenshot.image.isNull())
                return Failure(FileLoaderError::unreadable);
            return screenshot;
        },
        context, std::move(completion));
}

double importBackingScale(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || !(screen->devicePixelRatio() > 0))
        return kImportBackingScale;
    return screen->devicePixelRatio();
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
    return RasterDecoder::sizeWithinBudget(pixelsWide, pixelsHigh);
}

} // namespace FileLoader
