#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/ImageExporter.h"
#include "Quillet/Export/MarginColor.h"

#include <QDateTime>
#include <QMimeType>
#include <QString>
#include <QStringView>

#include <optional>

class QFileDialog;
class QWidget;
struct ScreenshotImage;

// The export format as the save options and the preference "defaultImageFormat" name it, and the
// save of the flattened note to an image file the user picks in a save dialog.
namespace FileSaver {

using Format = ImageExporter::Format;

// "png" or "jpg".
QString rawValue(Format format);
// Exact and case-sensitive: only "png" and "jpg" name a format.
std::optional<Format> formatFromRawValue(QStringView text);
// image/png or image/jpeg.
QMimeType utType(Format format);

// A JPEG has no transparency: a transparent margin is saved white.
MarginColor marginColorFor(Format format, MarginColor marginColor);
// "Quillét 2026-03-02 at 9.05.03 AM" for the given moment, in the user's locale.
QString defaultName(const QDateTime &now);
// "saveLocation" when it names a folder, else the user's Downloads folder (made when missing),
// else the home folder.
QString startingFolder();
// The dialog as saveFlattened() runs it, before it is shown.
void configureDialog(
    QFileDialog &dialog, const std::optional<QString> &suggestedName, Format defaultFormat);

// Writes the bytes to the path atomically: the file is either the whole new content or left as
// it was. The error text on failure.
std::optional<QString> writeAtomically(const QByteArray &data, const QString &path);

// Flattens, asks for a file, encodes by the chosen extension with metadata stripped and writes.
// The written file's path, or none when nothing was written (no picture, cancelled, encoding or
// writing failed; a failed write has been shown to the user in an alert).
std::optional<QString> saveFlattened(const ScreenshotImage &screenshot, const LayerList &layers,
    const std::optional<QString> &suggestedName, Format defaultFormat, double jpgQuality,
    const CanvasPadding &padding, MarginColor marginColor, QWidget *parent = nullptr);

} // namespace FileSaver
