#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/PDFPageLoader.h"
#include "Quillet/Capture/RasterDecoder.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <variant>

namespace {

// The picture at that backing scale, in the canvas's pixel format.
std::optional<ScreenshotImage> imported(QImage image, double backingScale)
{
    image = ScreenshotImage::canvasPixels(std::move(image));
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(backingScale);
    return ScreenshotImage { std::move(image), backingScale, std::nullopt };
}

// Clipboard bytes come from another program and are decoded like a file: by what they hold, not
// the type they were offered as, raster formats only, the header checked against the budget
// before any pixel is read.
std::optional<ScreenshotImage> decodeClipboardData(const QByteArray &bytes, double backingScale)
{
    std::variant<QImage, RasterDecoder::Refusal> decoded = RasterDecoder::decode(bytes);
    if (std::holds_alternative<RasterDecoder::Refusal>(decoded))
        return std::nullopt;
    return imported(std::get<QImage>(std::move(decoded)), backingScale);
}

// Encoded pictures on offer, in the order of preference; any other picture type after them.
QStringList clipboardPictureTypes(const QMimeData &data)
{
    QStringList types;
    for (const char *type : { "image/png", "image/tiff", "image/jpeg" }) {
        if (data.hasFormat(QString::fromLatin1(type)))
            types.append(QString::fromLatin1(type));
    }
    for (const QString &type : data.formats()) {
        if (type.startsWith(u"image/") && !types.contains(type))
            types.append(type);
    }
    return types;
}

// A picture this process put on the clipboard itself, held as pixels: a plain QMimeData. Another
// program's picture comes as bytes through the platform's clipboard data, which Qt would decode
// unchecked when asked for an image.
bool holdsOwnPicture(const QMimeData &data)
{
    return data.metaObject() == &QMimeData::staticMetaObject && data.hasImage();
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
    auto loaded = FileLoader::loadImage(*path, importBackingScale());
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

double CaptureCoordinator::importBackingScale() const
{
    if (m_services.importBackingScale)
        return m_services.importBackingScale();
    return FileLoader::importBackingScale(nullptr);
}

std::optional<ScreenshotImage> CaptureCoordinator::imageFromClipboard(
    const QMimeData *data, QString *pdfPath)
{
    if (!data)
        return std::nullopt;
    const double backingScale = importBackingScale();
    if (holdsOwnPicture(*data)) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull() && FileLoader::decodedSizeWithinBudget(image.width(), image.height()))
            return imported(std::move(image), backingScale);
    }
    for (const QString &type : clipboardPictureTypes(*data)) {
        if (std::optional<ScreenshotImage> image
            = decodeClipboardData(data->data(type), backingScale))
            return image;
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
        if (auto image = FileLoader::loadImage(path, backingScale))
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
        } else if (auto image = FileLoader::loadImage(pdfPath, importBackingScale())) {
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
