#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/PDFPageLoader.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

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

int CaptureCoordinator::beginImport()
{
    const int token = issueLoadToken();
    if (m_importsRunning++ == 0) {
        if (CaptureReceiver *window = mainWindow())
            window->showOpeningPicture(true);
    }
    return token;
}

bool CaptureCoordinator::isImportCurrent(int token) const
{
    const CaptureReceiver *window = mainWindow();
    return !window || window->isLoadTokenCurrent(token);
}

bool CaptureCoordinator::finishImport(int token)
{
    CaptureReceiver *window = mainWindow();
    if (--m_importsRunning == 0 && window)
        window->showOpeningPicture(false);
    if (isImportCurrent(token))
        return true;
    qCInfo(lcCoord, "import: dropped stale load (token %d)", token);
    return false;
}

void CaptureCoordinator::openImageFromDisk()
{
    const std::optional<QString> path = m_services.showImageOpenPanel();
    if (!path)
        return;
    // Seconds for a large picture: the window goes on meanwhile and says why.
    const int token = beginImport();
    FileLoader::loadImageOffThread(
        *path, importBackingScale(), this, [this, token](FileLoader::ImageOutcome loaded) {
            if (!finishImport(token))
                return;
            if (!loaded) {
                showError(QStringLiteral("Capture failed"), localizedDescription(loaded.error()));
                return;
            }
            load(loaded.value());
        });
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
    // Checked first so that no canvas is built when there is nowhere to show it.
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

void CaptureCoordinator::pasteFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    const QStringList types = data ? data->formats() : QStringList();
    qCInfo(lcCoord, "paste: types=%s", qPrintable(u'[' + types.join(QStringLiteral(", ")) + u']'));
    if (!data) {
        showNoImageOnClipboard();
        return;
    }
    if (holdsOwnPicture(*data)) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull() && FileLoader::decodedSizeWithinBudget(image.width(), image.height())) {
            if (std::optional<ScreenshotImage> screenshot
                = imported(std::move(image), importBackingScale())) {
                load(*screenshot);
                return;
            }
        }
    }
    // Only the first file counts; what it fails with is not worth an alert of its own.
    QString file;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            file = url.toLocalFile();
            break;
        }
    }
    QStringList pictureTypes = clipboardPictureTypes(*data);
    if (pictureTypes.isEmpty() && file.isEmpty()) {
        showNoImageOnClipboard();
        return;
    }
    pasteFrom(std::move(pictureTypes), 0, std::move(file), beginImport());
}

void CaptureCoordinator::pasteFrom(QStringList types, qsizetype index, QString file, int token)
{
    if (index >= types.size()) {
        pasteFile(file, token);
        return;
    }
    // Each type's bytes are fetched only once the one before failed: a program converts its
    // picture into every type it offers, on request.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    QByteArray bytes = data ? data->data(types[index]) : QByteArray();
    FileLoader::decodeOffThread(std::move(bytes), importBackingScale(), this,
        [this, types, index, file, token](FileLoader::ImageOutcome decoded) {
            if (decoded) {
                if (finishImport(token))
                    load(decoded.value());
                return;
            }
            if (!isImportCurrent(token)) {
                finishImport(token);
                return;
            }
            pasteFrom(types, index + 1, file, token);
        });
}

void CaptureCoordinator::pasteFile(const QString &file, int token)
{
    if (file.isEmpty()) {
        if (finishImport(token))
            showNoImageOnClipboard();
        return;
    }
    const FileLoader::ImageCompletion landOrSayNone
        = [this, token](FileLoader::ImageOutcome image) {
              if (!finishImport(token))
                  return;
              if (image)
                  load(image.value());
              else
                  showNoImageOnClipboard();
          };
    if (QFileInfo(file).suffix().toLower() != QLatin1String("pdf")) {
        FileLoader::loadImageOffThread(file, importBackingScale(), this, landOrSayNone);
        return;
    }
    // A file named as a PDF that is not one may still be a picture.
    PDFPageLoader::loadFirstPage(
        file, this, [this, file, token, landOrSayNone](PDFPageOutcome page) {
            if (page) {
                if (finishImport(token))
                    load(page.value());
            } else if (!isImportCurrent(token)) {
                finishImport(token);
            } else {
                FileLoader::loadImageOffThread(file, importBackingScale(), this, landOrSayNone);
            }
        });
}

void CaptureCoordinator::showNoImageOnClipboard()
{
    m_services.showAlert({ Alert::Style::informational, QStringLiteral("No image in clipboard"),
        QStringLiteral("Copy an image or image file first, then choose Paste to Mark Up.") });
}
