/*
 * Compares geometry within a tolerance, and draws layers onto a plain picture so that tests can
 * look up colours by canvas point. flattenOnPlain builds the picture, stores the pixel layout for
 * the same size, scale and padding, and runs the flattener. FlatCanvas then uses that layout to
 * turn a canvas point into a pixel of the result.
 */
#include "Support/ShapeTesting.h"

#include "Support/PixelAssertions.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

::testing::AssertionResult pointNear(QPointF actual, QPointF expected, double tolerance)
{
    // Each axis is checked by itself and the limit is inclusive. A NaN coordinate fails, since its
    // comparison is false.
    if (std::abs(actual.x() - expected.x()) <= tolerance
        && std::abs(actual.y() - expected.y()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "(" << actual.x() << ", " << actual.y() << "), expected (" << expected.x() << ", "
        << expected.y() << ")";
}

::testing::AssertionResult rectNear(QRectF actual, QRectF expected, double tolerance)
{
    const bool near = std::abs(actual.x() - expected.x()) <= tolerance
        && std::abs(actual.y() - expected.y()) <= tolerance
        && std::abs(actual.width() - expected.width()) <= tolerance
        && std::abs(actual.height() - expected.height()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "(" << actual.x() << ", " << actual.y() << ", " << actual.width() << ", "
        << actual.height() << "), expected (" << expected.x() << ", " << expected.y() << ", "
        << expected.width() << ", " << expected.height() << ")";
}

QStringList savedKeys(const QJsonObject &saved)
{
    QStringList keys = saved.keys();
    keys.sort();
    return keys;
}

QPoint FlatCanvas::pixel(QPointF canvas) const
{
    // Canvas y runs up and pixel y down, hence the subtraction. With origin (0, 0), height 120 and
    // scale 1, canvas (10, 20.5) gives 99.5 and so pixel (10, 99). Flooring sends -0.5 to -1,
    // outside the image, where truncation would give 0.
    return QPoint(int(std::floor(double(layout.imagePixelOriginX) + canvas.x() * scale)),
        int(std::floor(
            double(layout.pixelHeight - layout.imagePixelOriginY) - canvas.y() * scale)));
}

::testing::AssertionResult FlatCanvas::near(QPointF canvas, QColor expected, int tolerance) const
{
    return pixelNear(image, pixel(canvas), expected, tolerance)
        << " at canvas (" << canvas.x() << ", " << canvas.y() << ")";
}

FlatCanvas flattenOnPlain(const LayerList &layers, double scale, QSizeF points, QColor background,
    const CanvasPadding &padding)
{
    // Sized in device pixels: 200 x 120 points at scale 2 make 400 x 240.
    QImage picture(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(background);
    picture.setDevicePixelRatio(scale);
    const ScreenshotImage screenshot { picture, scale, std::nullopt };
    FlatCanvas result;
    result.scale = scale;
    // Dereferenced without a check, so the size, scale and padding must be ones that have a
    // layout.
    result.layout = *ExportGeometry::pixelLayout(points, scale, padding);
    const auto flat = Flattener::flatten(screenshot, layers, padding, MarginColor::white);
    // If flattening fails, the image stays null while scale and layout are set.
    if (flat)
        result.image = *flat;
    return result;
}

QColor over(QColor under, QColor color, double alpha)
{
    // Rounded per channel: black at alpha 0.25 over white gives 191.25, so 191.
    auto mix = [alpha](int u, int c) { return int(std::lround(u * (1 - alpha) + c * alpha)); };
    return QColor(mix(under.red(), color.red()), mix(under.green(), color.green()),
        mix(under.blue(), color.blue()));
}
