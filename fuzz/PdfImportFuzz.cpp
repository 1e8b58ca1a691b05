// The first page of a PDF, rendered by the code quillet-pdfpage runs for the window, in this
// process so that a crash, a leak or a hang in it is found here. Qt's PDF library has faults of its
// own that no input check avoids (tests/Fixtures/pdf-first-page-crash.pdf traps inside it at
// once); the window survives them because the page renders in a child, and each such input is
// kept as a test of that rather than as a seed, which would stop every run at its start.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Capture/PDFPageRender.h"

#include <QList>

namespace {

// A PDF of numbered objects with its cross-reference table.
QByteArray pdf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The header
        // is 9 bytes long, so object 1 starts at offset 9.
        offsets.append(out.size());
        // Objects are numbered from 1 in list order, and the trailer names object 1 as the root,
        // so the catalog has to come first.
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, is in the
    // table too: four objects give "0 5".
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A table entry is exactly 20 bytes, the space before the newline included; offset 9 becomes
    // 0000000009.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return out;
}

// The length covers the content alone, not the newline put in before endstream.
QByteArray stream(const QByteArray &content)
{
    return "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
}

} // namespace

std::vector<QByteArray> fuzzSeeds()
{
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    std::vector<QByteArray> seeds = {
        pdf({ catalog, pages,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
            stream("1 0 0 rg 10 10 80 40 re f 0 0 1 RG 4 w 0 0 m 200 100 l S") }),
        pdf({ catalog, pages,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 120] /Rotate 90 /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [0 1 0] >>" }),
        pdf({ catalog, pages,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            stream("BT /F1 12 Tf 10 50 Td (Hello) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" }),
    };
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path
        = FuzzSupport::scratchFile(FuzzSupport::bytes(data, size), QStringLiteral("input.pdf"));
    const auto page = PDFPageRender::renderFirstPage(path);
    if (page && page.value().isNull())
        __builtin_trap();
    return 0;
}
