#pragma once

#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Platform/Result.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

// The work of quillet-pdfpage: the first page of a PDF drawn at the import scale, and the file of
// raw pixels it hands back to the application. The parser and renderer of a hostile PDF may crash,
// hang or allocate without bound, so the application never runs this code itself.
namespace PDFPageRender {

// How quillet-pdfpage ends; any other status (a signal, an abort) is a crash of the renderer.
enum class ExitCode : int {
    rendered = 0,
    badArguments = 2,
    unreadable = 3,
    tooLarge = 4,
    writeFailure = 5,
};

// The address space the renderer may add to what the process maps when it starts: the largest
// page twice over (the picture and the renderer's own copy of a band of it) and room for the
// document's parsed objects.
constexpr int64_t kRenderMemoryBytes
    = 2 * FileLoader::kLargestPicturePixels * FileLoader::kBytesPerPixel + (int64_t(1) << 30);

// The first page drawn over white with its annotations, premultiplied ARGB32, at two pixels a
// point. A page over the pixel budget is tooLarge; everything else that fails is unreadable.
Result<QImage, FileLoaderError> renderFirstPage(const QString &path);

// Raw pixels: a 16-byte header ("QPDFPAGE", width and height as little-endian 32-bit integers)
// and the rows of premultiplied ARGB32 without padding. Written beside the path and renamed into
// place, so the path never shows a partial file; a half-written file is left at partialPath().
bool writePixels(const QImage &page, const QString &path);
QString partialPath(const QString &path);

// The picture of a pixel file, or none when its header, size or length is not what writePixels
// makes. The file came from a child process and is checked as any other input.
std::optional<QImage> readPixels(const QString &path);

} // namespace PDFPageRender
