#pragma once

#include "Quillet/Export/ImageExporter.h"

#include <QMimeType>
#include <QString>
#include <QStringView>

#include <optional>

// The export format as the save options and the preference "defaultImageFormat" name it.
namespace FileSaver {

using Format = ImageExporter::Format;

// "png" or "jpg".
QString rawValue(Format format);
// Exact and case-sensitive: only "png" and "jpg" name a format.
std::optional<Format> formatFromRawValue(QStringView text);
// image/png or image/jpeg.
QMimeType utType(Format format);

} // namespace FileSaver
