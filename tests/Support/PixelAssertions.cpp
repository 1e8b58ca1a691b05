/*
 * Compares rendered images with a tolerance, either one pixel against an expected colour or two
 * whole images by the share of pixels that differ. Both look at red, green, blue and alpha
 * separately, so a large error in one channel is not averaged away by the others.
 */
#include "Support/PixelAssertions.h"

#include <cstdlib>

::testing::AssertionResult pixelNear(const QImage &image, QPoint at, QColor expected, int tolerance)
{
    // Checked first, since reading a pixel outside the image gives no valid colour to compare.
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure() << "(" << at.x() << ", " << at.y() << ") is outside a "
                                             << image.width() << " x " << image.height() << " image";
    const QColor actual = image.pixelColor(at);
    // The limit is inclusive: with tolerance 8, an expected 200 accepts 208 but not 209.
    const bool near = std::abs(actual.red() - expected.red()) <= tolerance
            && std::abs(actual.green() - expected.green()) <= tolerance
            && std::abs(actual.blue() - expected.blue()) <= tolerance
            && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
            << "pixel (" << at.x() << ", " << at.y() << ") is rgba(" << actual.red() << ", "
            << actual.green() << ", " << actual.blue() << ", " << actual.alpha() << "), expected rgba("
            << expected.red() << ", " << expected.green() << ", " << expected.blue() << ", "
            << expected.alpha() << ")";
}

double differingShare(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return 1;
    // A common 32-bit format without premultiplied alpha lets the rows be read as QRgb, whatever
    // formats came in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // One channel over the limit is enough, and a pixel counts once however many channels
            // differ: 5 such pixels in a 10 x 10 image give 0.05.
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance
                || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance
                || std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance
                || std::abs(qAlpha(p[col]) - qAlpha(q[col])) > tolerance)
                ++differing;
        }
    }
    return double(differing) / (double(x.width()) * x.height());
}
