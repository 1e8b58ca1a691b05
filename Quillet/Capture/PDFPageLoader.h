#pragma once

#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Platform/Result.h"

#include <QString>

#include <chrono>
#include <functional>

class QObject;

using PDFPageOutcome = Result<ScreenshotImage, FileLoaderError>;

// Brings in the first page of a PDF through quillet-pdfpage, a child process with a memory limit
// and a deadline, so that a PDF that crashes, hangs or exhausts the renderer costs the user an
// error and nothing else. The child writes the page's pixels into the capture folder; the file is
// read and deleted on every path. A crash, a hang past the deadline, a failed allocation or an
// unreadable document are all unreadable; a page over the pixel budget is tooLarge.
namespace PDFPageLoader {

using Completion = std::function<void(PDFPageOutcome)>;

// bin/quillet-pdfpage beside the application, unless another program was set (tests).
QString toolPath();
// Runs another program as the renderer; an empty path restores the one beside the application.
void setToolPath(const QString &path);

// Starts rendering and returns at once. The completion runs once, later, from the event loop of
// the context's thread, unless the context is destroyed first: then the child is ended and the
// completion is dropped.
void loadFirstPage(const QString &path, QObject *context, Completion completion,
    std::chrono::milliseconds deadline = FileLoader::kPDFRenderDeadline);

} // namespace PDFPageLoader
