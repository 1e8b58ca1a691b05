#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/PDFPageLoader.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace {

// Clipboard bytes come from another program: the picture's size is checked against the import
// budget before any pixel is decoded.
std::optional<QImage> decodeClipboardData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !FileLoader::decodedSizeWithinBudget(size.width(), size.height()))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0)
        return std::nullopt;
    return image;
}

ScreenshotImage imported(QImage image)
{
    ScreenshotImage screenshot;
    screenshot.backingScale = FileLoader::kImportBackingScale;
    image.setDevicePixelRatio(screenshot.backingScale);
    screenshot.image = std::move(image);
    return screenshot;
}

} // namespace

void CaptureCoordinator::load(const ScreenshotImage &screenshot)
{
    // Without a token the window takes a fresh one, which makes a running capture stale.
    if (CaptureReceiver *window = mainWindow())
        window->loadScreenshot(screenshot, std::nullopt, false);
}

void CaptureCoordinator::openImageFromDisk()
{
    const std::optional<QString> path = m_services.showImageOpenPanel();
    if (!path)
        return;
    auto loaded = FileLoader::loadImage(*path);
    if (!loaded) {
        showError(QStringLiteral("Capture failed"), localizedDescription(loaded.error()));
        return;
    }
    load(loaded.value());
}

void CaptureCoordinator::openPDFFromDisk()
{
    const std::optional<QString> path = m_services.showPDFOpenPanel();
    if (!path)
        return;
    // The page renders in a child process; the window goes on meanwhile.
    PDFPageLoader::loadFirstPage(*path, this, [this](PDFPageOutcome loaded) {
        if (!loaded) {
            showError(QStringLiteral("Capture failed"), localizedDescription(loaded.error()));
            return;
        }
        load(loaded.value());
    });
}

void CaptureCoordinator::openBlankCanvas()
{
    if (!mainWindow())
        return;
    load(FileLoader::blankCanvas(QSizeF(kBlankWidth, kBlankHeight)));
}

std::optional<ScreenshotImage> CaptureCoordinator::imageFromClipboard(
    const QMimeData *data, QString *pdfPath)
{
    if (!data)
        return std::nullopt;
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull() && image.width() > 0)
            return imported(std::move(image));
    }
    for (const char *type : { "image/png", "image/tiff", "image/jpeg" }) {
        const QString name = QString::fromLatin1(type);
        if (!data->hasFormat(name))
            continue;
        if (std::optional<QImage> image = decodeClipboardData(data->data(name)))
            return imported(std::move(*image));
    }
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // Only the first file counts; what it fails with is not worth an alert of its own.
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf")) {
            *pdfPath = path;
            return std::nullopt;
        }
        if (auto image = FileLoader::loadImage(path))
            return image.value();
        return std::nullopt;
    }
    return std::nullopt;
}

void CaptureCoordinator::pasteFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    const QStringList types = data ? data->formats() : QStringList();
    qCInfo(lcCoord, "paste: types=%s", qPrintable(u'[' + types.join(QStringLiteral(", ")) + u']'));

    QString pdfPath;
    if (std::optional<ScreenshotImage> screenshot = imageFromClipboard(data, &pdfPath)) {
        load(*screenshot);
        return;
    }
    if (pdfPath.isEmpty()) {
        showNoImageOnClipboard();
        return;
    }
    // A file named as a PDF that is not one may still be a picture.
    PDFPageLoader::loadFirstPage(pdfPath, this, [this, pdfPath](PDFPageOutcome page) {
        if (page) {
            load(page.value());
        } else if (auto image = FileLoader::loadImage(pdfPath)) {
            load(image.value());
        } else {
            showNoImageOnClipboard();
        }
    });
}

void CaptureCoordinator::showNoImageOnClipboard()
{
    m_services.showAlert({ Alert::Style::informational, QStringLiteral("No image in clipboard"),
        QStringLiteral("Copy an image or image file first, then choose Paste to Mark Up.") });
}
