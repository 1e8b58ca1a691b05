// The rendering apart from the pixel file's reading and writing: only quillet-pdfpage calls this,
// and the application that reads the pixels back then links no PDF library at all.
#include "Quillet/Capture/PDFPageRender.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSizeF>

#include <cmath>

namespace {

// The page's size in pixels at the import scale, or none when it is no size at all.
std::optional<QSize> pixelSize(QSizeF points)
{
    const double width = points.width() * FileLoader::kImportBackingScale;
    const double height = points.height() * FileLoader::kImportBackingScale;
    if (!(width >= 0 && width < 2147483647.0) || !(height >= 0 && height < 2147483647.0))
        return std::nullopt;
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

} // namespace

namespace PDFPageRender {

Result<QImage, FileLoaderError> renderFirstPage(const QString &path)
{
    const QFileInfo info(path);
    // A FIFO would hold the open until something writes to it, and a device never ends.
    if (!info.isFile())
        return Failure(FileLoaderError::unreadable);
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return Failure(FileLoaderError::unreadable);
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0) || !(points.height() > 0))
        return Failure(FileLoaderError::unreadable);
    // The page is rendered once, at the import scale, so its pixels count against the same budget
    // as a decoded image.
    const std::optional<QSize> pixels = pixelSize(points);
    if (!pixels || !FileLoader::decodedSizeWithinBudget(pixels->width(), pixels->height()))
        return Failure(FileLoaderError::tooLarge);
    if (pixels->isEmpty())
        return Failure(FileLoaderError::unreadable);

    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    QImage page = document.render(0, *pixels, options);
    if (page.isNull() || page.size() != *pixels)
        return Failure(FileLoaderError::unreadable);
    page.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (page.isNull())
        return Failure(FileLoaderError::unreadable);
    {
        QPainter painter(&page);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(page.rect(), Qt::white);
    }
    return page;
}

} // namespace PDFPageRender
