#pragma once

#include "Quillet/Capture/RasterDecoder.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Platform/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

class QObject;
class QSizeF;
class QWidget;

enum class FileLoaderError {
    unreadable, // not an image or PDF we can read, or no usable page or pixel size
    tooLarge, // the file or its decoded picture exceeds the budget
};

// The case name, for log lines.
QString rawValue(FileLoaderError error);
// The generic text an alert shows: it names the error type and the case's ordinal.
QString localizedDescription(FileLoaderError error);

// Brings a picture in from a file: an image within the size budget, the first page of a PDF, or a
// blank white picture. Every picture it makes is in the canvas's pixel format and has no source
// rectangle; an image takes the backing scale it is given, a page and the blank picture 2.
namespace FileLoader {

constexpr int64_t kLargestFileBytes = 200 * 1024 * 1024;
constexpr int64_t kLargestPicturePixels = ExportGeometry::kPixelBudget;
static_assert(kLargestPicturePixels == RasterDecoder::kLargestPicturePixels);
constexpr int64_t kBytesPerPixel = 4;
constexpr double kImportBackingScale = 2;
// A page's content may hold millions of drawing operators; one that takes longer than this to
// render is refused.
constexpr std::chrono::milliseconds kPDFRenderDeadline { 10000 };

// Where an open dialog starts: the folder of this run's last choice, else Pictures, else home.
QString openPanelFolder();
// Modal open dialogs; the chosen file's path, or none when the user cancels.
std::optional<QString> showImageOpenPanel(QWidget *parent = nullptr);
std::optional<QString> showPDFOpenPanel(QWidget *parent = nullptr);

// Succeeds when the image file may be decoded: file size and pixel count within the budget. Reads
// the file's size and the image header only; no pixels are decoded.
Result<std::monostate, FileLoaderError> validateImportSize(const QString &path);

// The size check and the decode on one open file, EXIF orientation applied; the picture shows one
// pixel per device pixel on a display of that backing scale.
Result<ScreenshotImage, FileLoaderError> loadImage(const QString &path, double backingScale);

using ImageOutcome = Result<ScreenshotImage, FileLoaderError>;
using ImageCompletion = std::function<void(ImageOutcome)>;

// loadImage() on a worker thread, so that a picture that takes seconds to decode never holds up
// the window. Returns at once; the completion runs once, later, from the event loop of the
// context's thread, unless the context is destroyed first: then it is dropped. The picture is
// already in the canvas's pixel format when it arrives.
void loadImageOffThread(
    const QString &path, double backingScale, QObject *context, ImageCompletion completion);
// The same for bytes from another program (the clipboard), decoded by what they hold.
void decodeOffThread(
    QByteArray bytes, double backingScale, QObject *context, ImageCompletion completion);

// The backing scale an imported picture takes: that of the display the window is on, else of the
// primary display.
double importBackingScale(const QWidget *window);

// The first page drawn over white with its annotations, at its size in points. A page whose
// pixels at the import scale would exceed the pixel budget is tooLarge; a PDF the renderer cannot
// open, crashes or runs out of memory on, or that does not render within the deadline, is
// unreadable. The page renders in a child process (PDFPageLoader.cpp) that this call waits for
// without running events; the window uses PDFPageLoader::loadFirstPage, which does not wait.
Result<ScreenshotImage, FileLoaderError> loadPDFFirstPage(const QString &path);
Result<ScreenshotImage, FileLoaderError> loadPDFFirstPage(
    const QString &path, std::chrono::milliseconds deadline);

// A white picture of that size in points.
ScreenshotImage blankCanvas(QSizeF size);

// width × height within the pixel budget, with every product representable in 64 bits.
bool decodedSizeWithinBudget(int64_t pixelsWide, int64_t pixelsHigh);

} // namespace FileLoader
