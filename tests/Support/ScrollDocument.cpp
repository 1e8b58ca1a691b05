/*
 * Draws synthetic pages one pixel row at a time, cuts viewport-sized frames out of them and
 * compares the results row by row. A test makes a page, takes frames of it at several scroll
 * positions, and checks what was joined from them against expectedStitch, which is itself a frame
 * taken at the top. Nothing is shared between calls: the random generators are local and seeded,
 * so the same arguments give the same picture again. Pixels are written straight into 32-bit scan
 * lines as QRgb.
 */
#include "Support/ScrollDocument.h"

#include <QPainter>

#include <algorithm>
#include <numeric>
#include <random>

namespace ScrollDocument {

QImage make(Content content, int width, int rows, quint32 seed)
{
    // The new image holds undefined pixels, so each case has to cover the whole area, either row
    // by row or with a white fill before the ink.
    QImage image(width, rows, QImage::Format_RGB32);
    std::mt19937 random(seed);
    switch (content) {
    case Content::randomGrey:
        for (int y = 0; y < rows; ++y) {
            const int grey = int(random() % 256);
            std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), width, qRgb(grey, grey, grey));
        }
        break;
    case Content::period50:
        for (int y = 0; y < rows; ++y) {
            // Runs from 30 to 226, so no channel needs clamping: row 0 gives (30, 225, 15), and
            // row 50 gives the same again. The seed plays no part here.
            const int grey = 30 + (y % 50) * 4;
            std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), width,
                qRgb(grey, 255 - grey, grey / 2));
        }
        break;
    case Content::textLike: {
        // Lines of 16 rows of marks and 8 white rows; every line has its own ink density and every
        // mark cell its own shape, so no two lines look alike row by row.
        image.fill(Qt::white);
        const int pitch = 24;
        for (int line = 0; line * pitch < rows; ++line) {
            const int density = 20 + int(random() % 60);
            for (int cell = 0; cell * 6 < width; ++cell) {
                // A skipped cell uses one random number and a drawn one three, so changing the
                // width changes the lines below as well.
                if (int(random() % 100) >= density)
                    continue;
                // Ink starts in rows 0 to 5 and ends in rows 9 to 14, which keeps the gap to the
                // next line white.
                const int top = int(random() % 6), bottom = 10 + int(random() % 6);
                for (int r = top; r < bottom; ++r) {
                    const int y = line * pitch + r;
                    if (y >= rows)
                        break;
                    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                    for (int x = cell * 6; x < std::min(width, cell * 6 + 5); ++x)
                        row[x] = qRgb(30, 30, 40);
                }
            }
        }
        break;
    }
    case Content::alikeLines: {
        image.fill(Qt::white);
        constexpr int pitch = 16, glyphRows = 12, glyphs = 10;
        // A fixed seed of its own, so pages made with different seeds share the same glyph shapes
        // and differ in their order.
        std::mt19937 shapes(77);
        bool ink[glyphs][glyphRows][5];
        for (auto &glyph : ink)
            for (auto &row : glyph)
                for (bool &dot : row)
                    dot = shapes() % 2;
        for (int line = 0; line * pitch < rows; ++line) {
            int order[glyphs];
            std::iota(order, order + glyphs, 0);
            // Seeded from the page seed and line number alone, so a line keeps its order whatever
            // the page's height or width.
            std::shuffle(order, order + glyphs, std::mt19937(seed * 100003u + quint32(line)));
            for (int r = 0; r < glyphRows && line * pitch + r < rows; ++r) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(line * pitch + r));
                for (int x = 0; x < width; ++x) {
                    // Ten cells of 6 columns use up the order once; at width 120 each glyph stands
                    // twice in a line, so a given glyph row has equal ink in all lines.
                    const int cell = x / 6, column = x % 6;
                    if (column < 5 && ink[order[cell % glyphs]][r][column])
                        row[x] = qRgb(30, 30, 40);
                }
            }
        }
        break;
    }
    }
    return image;
}

QImage header(int width, int rows)
{
    QImage image(width, rows, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(8, rows / 4, width / 3, rows / 2), QColor(250, 250, 250));
    return image;
}

// Rows below the header must exist in the document: top + height - header rows may not exceed its
// height. Document and header need 32-bit pixels, and the header must be at least as wide as the
// document.
QImage frame(
    const QImage &document, int top, int height, const QImage &header, int noise, quint32 noiseSeed)
{
    QImage result(document.width(), height, QImage::Format_RGB32);
    const int headerRows = header.isNull() ? 0 : header.height();
    for (int y = 0; y < height; ++y) {
        const QImage &source = y < headerRows ? header : document;
        // With a 40-row header and top 100, frame row 39 is header row 39 and frame row 40 is
        // document row 100.
        const int sourceRow = y < headerRows ? y : top + y - headerRows;
        std::copy_n(reinterpret_cast<const QRgb *>(source.constScanLine(sourceRow)),
            document.width(), reinterpret_cast<QRgb *>(result.scanLine(y)));
    }
    if (noise > 0) {
        std::mt19937 random(noiseSeed);
        std::uniform_int_distribution<int> level(-noise, noise);
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x) {
                // Clamped so that 250 + 8 stays at 255 rather than spilling into the neighbouring
                // channel. The header rows get noise too.
                auto shifted = [&](int value) { return std::clamp(value + level(random), 0, 255); };
                row[x]
                    = qRgb(shifted(qRed(row[x])), shifted(qGreen(row[x])), shifted(qBlue(row[x])));
            }
        }
    }
    return result;
}

QImage expectedStitch(const QImage &document, int height, const QImage &header)
{
    return frame(document, 0, height, header);
}

} // namespace ScrollDocument

::testing::AssertionResult sameRows(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
            << "size " << actual.width() << " x " << actual.height() << ", expected "
            << expected.width() << " x " << expected.height();
    // A common format of 4 bytes per pixel lets the rows be compared as bytes, whatever formats
    // came in; width * 4 leaves out any padding at the end of a scan line.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        if (!std::equal(a.constScanLine(y), a.constScanLine(y) + a.width() * 4, b.constScanLine(y)))
            return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}
