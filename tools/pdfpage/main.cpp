// quillet-pdfpage PDF PIXELS: renders the first page of PDF as the import does and writes its
// pixels to PIXELS (see PDFPageRender). Runs under a memory limit, as a child the application can
// lose: exit 0 with the file written, 2 for bad arguments, 3 when the PDF is unreadable, 4 when
// its page is over the pixel budget, 5 when the file cannot be written. A crash or a failed
// allocation ends it otherwise.

#include "Quillet/Capture/PDFPageRender.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

namespace {

using PDFPageRender::ExitCode;

int complain(ExitCode code, const char *message)
{
    std::fprintf(stderr, "quillet-pdfpage: %s\n", message);
    return int(code);
}

// What the process has mapped so far, from /proc: the libraries, and a sanitizer's shadow
// memory, which a fixed limit would not leave room for.
long long mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) {
            bool ok = false;
            const long long kib = line.mid(7).trimmed().split(' ').first().toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
}

bool limitAddressSpace()
{
    const long long mapped = mappedBytes();
    if (mapped < 0)
        return false;
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    const rlim_t wanted = rlim_t(mapped) + rlim_t(PDFPageRender::kRenderMemoryBytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return true; // already held tighter by whoever started us
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return complain(ExitCode::badArguments, "usage: quillet-pdfpage PDF PIXELS");
    const QCoreApplication app(argc, argv);
    if (!limitAddressSpace())
        return complain(ExitCode::writeFailure, "cannot limit the address space");
    const QString pdf = QFile::decodeName(argv[1]);
    const QString pixels = QFile::decodeName(argv[2]);

    auto page = PDFPageRender::renderFirstPage(pdf);
    if (!page)
        return int(
            page.error() == FileLoaderError::tooLarge ? ExitCode::tooLarge : ExitCode::unreadable);
    if (!PDFPageRender::writePixels(page.value(), pixels))
        return complain(ExitCode::writeFailure, "cannot write the pixels");
    return int(ExitCode::rendered);
}
