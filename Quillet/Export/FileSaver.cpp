/*
 * Maps the export format to its stored name and back; both directions must keep the same
 * spellings, or a saved preference stops loading.
 */
#include "Quillet/Export/FileSaver.h"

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

} // namespace FileSaver
