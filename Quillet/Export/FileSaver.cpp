#include "Quillet/Export/FileSaver.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

namespace FileSaver {

QString rawValue(Format format)
{
    return format == Format::jpg ? QStringLiteral("jpg") : QStringLiteral("png");
}

std::optional<Format> formatFromRawValue(QStringView text)
{
    if (text == u"png")
        return Format::png;
    if (text == u"jpg")
        return Format::jpg;
    return std::nullopt;
}

QMimeType utType(Format format)
{
    return ImageExporter::utType(format);
}

MarginColor marginColorFor(Format format, MarginColor marginColor)
{
    return format == Format::jpg && marginColor == MarginColor::transparent ? MarginColor::white
                                                                            : marginColor;
}

QString defaultName(const QDateTime &now)
{
    return QStringLiteral("Quillét ")
        + QLocale::system().toString(now, QStringLiteral("yyyy-MM-dd 'at' h.mm.ss AP"));
}

QString startingFolder()
{
    const QString saved
        = UserDefaults::standard().string(UserPreferences::Key::saveLocation).value_or(QString());
    if (!saved.isEmpty() && QFileInfo(saved).isDir())
        return saved;
    // The settings name Downloads as where saves go; a dialog pointed at a folder that does not
    // exist yet would start in the working directory instead.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir().mkpath(downloads))
        return downloads;
    return QDir::homePath();
}

void configureDialog(
    QFileDialog &dialog, const std::optional<QString> &suggestedName, Format defaultFormat)
{
    dialog.setWindowTitle(QStringLiteral("Save Quillét screenshot"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    if (defaultFormat == Format::jpg) {
        dialog.setNameFilter(QStringLiteral("JPEG image (*.jpg *.jpeg)"));
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
    } else {
        dialog.setNameFilter(QStringLiteral("PNG image (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
    }
    const QString folder = startingFolder();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    dialog.selectFile(suggestedName && !suggestedName->isEmpty()
            ? *suggestedName
            : defaultName(QDateTime::currentDateTime()));
}

std::optional<QString> writeAtomically(const QByteArray &data, const QString &path)
{
    QSaveFile file(path);
    // Unbuffered, so a full disk fails the write itself with the system's reason; a buffered
    // write fails later, in the flush, as "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // A short write carries no error of its own; the next one says why (a full disk, say).
    for (qint64 written = 0; written < data.size();) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> saveFlattened(const ScreenshotImage &screenshot, const LayerList &layers,
    const std::optional<QString> &suggestedName, Format defaultFormat, double jpgQuality,
    const CanvasPadding &padding, MarginColor marginColor, QWidget *parent)
{
    const MarginColor offeredMargin = marginColorFor(defaultFormat, marginColor);
    std::optional<QImage> flattened
        = Flattener::flatten(screenshot, layers, padding, offeredMargin);
    if (!flattened)
        return std::nullopt;

    QFileDialog dialog(parent);
    configureDialog(dialog, suggestedName, defaultFormat);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    // The dialog adds its suffix only to a name without a dot, and the default name has dots
    // ("9.05.03 PM"): a name whose extension is no image format gets the offered one.
    const QString typedSuffix = QFileInfo(path).suffix().toLower();
    if (typedSuffix != QStringLiteral("png") && typedSuffix != QStringLiteral("jpg")
        && typedSuffix != QStringLiteral("jpeg")) {
        path += u'.' + dialog.defaultSuffix();
        if (QFileInfo::exists(path)
            && QMessageBox::question(parent, QStringLiteral("Quillét"),
                   QStringLiteral("“%1” already exists. Do you want to replace it?")
                       .arg(QFileInfo(path).fileName()))
                != QMessageBox::Yes)
            return std::nullopt;
    }

    // The extension the user typed wins over the format the dialog offered.
    const QString extension = QFileInfo(path).suffix();
    const Format format = ImageExporter::resolve(std::nullopt, QStringView(extension));
    // A typed ".jpg" under the PNG offer would otherwise turn a transparent margin black.
    if (marginColorFor(format, marginColor) != offeredMargin) {
        flattened
            = Flattener::flatten(screenshot, layers, padding, marginColorFor(format, marginColor));
        if (!flattened)
            return std::nullopt;
    }
    const std::optional<QByteArray> data
        = ImageExporter::dataFailOpen(*flattened, format, jpgQuality);
    if (!data)
        return std::nullopt;
    if (const std::optional<QString> error = writeAtomically(*data, path)) {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Quillét"),
            QStringLiteral("The file “%1” couldn’t be saved.").arg(QFileInfo(path).fileName()),
            QMessageBox::Ok, parent);
        alert.setInformativeText(*error);
        alert.exec();
        return std::nullopt;
    }
    return path;
}

} // namespace FileSaver
