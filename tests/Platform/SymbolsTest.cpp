#include "Quillet/Platform/Symbols.h"

#include "Support/PixelAssertions.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every symbol name the chrome, the canvas's cursors and the panels ask for.
const char *const kUsedNames[] = {
    // the tools
    "cursorarrow",
    "arrow.up.right",
    "textformat",
    "aqi.medium",
    "rectangle",
    "circle",
    "line.diagonal",
    "pencil.tip",
    "highlighter",
    "crop",
    "checkmark.seal",
    "1.circle.fill",
    "square.grid.3x3.fill",
    "eye.slash",
    "text.viewfinder",
    "rectangle.center.inset.filled",
    "wand.and.sparkles",
    // the stamp row, the palette and the canvas
    "xmark.seal",
    "questionmark.circle",
    "face.smiling",
    "ellipsis",
    "chevron.down.circle.fill",
    "arrow.clockwise",
    "xmark.circle.fill",
    // the top bar and its capture menu
    "viewfinder",
    "chevron.down",
    "trash",
    "arrow.uturn.backward",
    "arrow.uturn.forward",
    "timer",
    "macwindow",
    "rectangle.dashed",
    "arrow.up.and.down.text.horizontal",
    "photo",
    "doc.richtext",
    "square",
    "doc.on.clipboard",
    // the menu-bar panel
    "camera.viewfinder",
    "doc.text",
    "folder",
    "gearshape",
    "power",
    "photo.on.rectangle.angled",
};

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// The share of pixels that are mostly ink.
double inkShare(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += alphaAt(image, x, y) > 128;
    return double(inked) / (image.width() * image.height());
}

int maxAlpha(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, alphaAt(image, x, y));
    return most;
}

QImage symbol(const char *name, double pointSize = 24, SymbolWeight weight = SymbolWeight::regular,
    QColor tint = Qt::black, double ratio = 1)
{
    return Symbols::image(QString::fromLatin1(name), pointSize, weight, tint, ratio);
}

} // namespace

TEST(Symbols, EveryUsedNameHasInkInItsBoundsInTheTint)
{
    const QColor tint(20, 140, 200);
    for (const char *name : kUsedNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Symbols::exists(QString::fromLatin1(name)));
        const QImage image
            = symbol(name, 24, SymbolWeight::regular, tint).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(inkShare(image), 0.04);
        // Nothing is cut off at the edges, even at the heaviest weight: the outermost ring of
        // pixels stays clear.
        for (const QImage &weighted : { image, symbol(name, 24, SymbolWeight::black, tint) }) {
            const int last = weighted.width() - 1;
            for (int i = 0; i <= last; ++i) {
                ASSERT_EQ(alphaAt(weighted, i, 0) + alphaAt(weighted, i, last)
                        + alphaAt(weighted, 0, i) + alphaAt(weighted, last, i),
                    0)
                    << "ink on the edge at " << i;
            }
        }
        // Every pixel with ink is the tint, only its coverage varies.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (alphaAt(image, x, y) > 96) {
                    ASSERT_TRUE(pixelNear(image, { x, y },
                        QColor(tint.red(), tint.green(), tint.blue(), alphaAt(image, x, y)), 4));
                }
    }
}

TEST(Symbols, EveryNameHasItsOwnArtwork)
{
    const QStringList names = Symbols::names();
    for (const QString &name : names)
        EXPECT_TRUE(Symbols::exists(name)) << name.toStdString();
    QList<QImage> images;
    for (const QString &name : names)
        images.append(Symbols::image(name, 24, SymbolWeight::regular, Qt::black));
    // A mix-up in the table would show as two names drawing the same picture.
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qsizetype j = i + 1; j < names.size(); ++j)
            EXPECT_GT(differingShare(images[i], images[j]), 0.01)
                << names[i].toStdString() << " looks like " << names[j].toStdString();
}

TEST(Symbols, TheForwardUTurnMirrorsTheBackwardOne)
{
    const QImage backward = symbol("arrow.uturn.backward");
    const QImage forward = symbol("arrow.uturn.forward");
    EXPECT_GT(differingShare(backward, forward), 0.03);
    EXPECT_LT(differingShare(backward.mirrored(true, false), forward, 8), 0.01);
}

TEST(Symbols, UnknownNamesAndInsaneSizesGiveNoImage)
{
    for (const char *name :
        { "", "arrow", "Circle", "circle.", "circle.fill.fill", "bogus.symbol" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Symbols::exists(QString::fromLatin1(name)));
        EXPECT_TRUE(symbol(name).isNull());
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double size : { 0.0, -9.0, nan, inf, 1e6 })
        EXPECT_TRUE(symbol("circle", size).isNull()) << size;
    for (double ratio : { 0.0, -1.0, nan, inf, 1e3 })
        EXPECT_TRUE(symbol("circle", 9, SymbolWeight::regular, Qt::black, ratio).isNull()) << ratio;
}

TEST(Symbols, SizeAndDevicePixelRatioAreHonoured)
{
    struct Case
    {
        double pointSize;
        double ratio;
        int pixels;
    };
    // The image is 1.2 times the point size, in device pixels rounded to whole ones.
    for (const Case &c : { Case { 9, 1, 11 }, Case { 9, 2, 22 }, Case { 13, 1.5, 23 },
             Case { 15, 1.25, 23 }, Case { 28, 1, 34 } }) {
        SCOPED_TRACE(c.pointSize);
        SCOPED_TRACE(c.ratio);
        const QImage image
            = symbol("gearshape", c.pointSize, SymbolWeight::semibold, Qt::black, c.ratio);
        ASSERT_EQ(image.size(), QSize(c.pixels, c.pixels));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), c.ratio);
        EXPECT_NEAR(image.deviceIndependentSize().width(), Symbols::imageSize(c.pointSize).width(),
            0.5 / c.ratio);
    }
    // The same artwork at twice the ratio is the same picture, not a scaled-up bitmap.
    EXPECT_LT(differingShare(symbol("gearshape", 12, SymbolWeight::regular, Qt::black, 2),
                  symbol("gearshape", 24)),
        0.01);
}

TEST(Symbols, HeavierWeightsDrawHeavierStrokes)
{
    for (const char *name : { "circle", "arrow.up.right", "textformat", "gearshape" }) {
        SCOPED_TRACE(name);
        const double thin = inkShare(symbol(name, 24, SymbolWeight::thin));
        const double regular = inkShare(symbol(name, 24, SymbolWeight::regular));
        const double bold = inkShare(symbol(name, 24, SymbolWeight::bold));
        EXPECT_LT(thin, regular);
        EXPECT_LT(regular, bold);
    }
}

TEST(Symbols, TranslucentTintsFadeTheWholeSymbolEvenly)
{
    // Crossing strokes would show darker where they overlap if each were faded on its own.
    for (const char *name : { "crop", "arrow.up.right", "camera.viewfinder" }) {
        const QImage image = symbol(name, 24, SymbolWeight::bold, QColor(0, 0, 0, 128));
        EXPECT_NEAR(maxAlpha(image), 128, 2) << name;
    }
}

TEST(Symbols, FilledSymbolsShowTheGroundThroughTheirMarks)
{
    // 48 points: a 57.6-pixel box, about 2.4 pixels to a design unit.
    const QImage xmark = symbol("xmark.circle.fill", 48);
    EXPECT_EQ(alphaAt(xmark, 28, 28), 0);
    EXPECT_EQ(alphaAt(xmark, 28, 14), 255);
    const QImage one = symbol("1.circle.fill", 48);
    EXPECT_EQ(alphaAt(one, 31, 29), 0);
    EXPECT_EQ(alphaAt(one, 20, 29), 255);
}

TEST(Symbols, DrawsIntoAPainterSharplyAtItsRatio)
{
    QImage target(80, 80, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::white);
    QPainter painter(&target);
    // A wide box: the symbol takes the centred square.
    EXPECT_TRUE(
        Symbols::draw(painter, u"circle", QRectF(0, 10, 40, 20), SymbolWeight::regular, Qt::black));
    EXPECT_FALSE(Symbols::draw(
        painter, u"no.such.symbol", QRectF(0, 0, 40, 40), SymbolWeight::regular, Qt::black));
    painter.end();

    int left = 80, right = -1, top = 80, bottom = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (qRed(target.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The square is (10, 10)–(30, 30) points, (20, 20)–(60, 60) pixels; the ring with its stroke
    // spans about 19.7 of its 24 design units.
    EXPECT_NEAR(left, 24, 1);
    EXPECT_NEAR(right, 55, 1);
    EXPECT_NEAR(top, 24, 1);
    EXPECT_NEAR(bottom, 55, 1);
    // The same pixels as the symbol's own image at that ratio.
    QImage own = symbol("circle", 20 / 1.2, SymbolWeight::regular, Qt::black, 2);
    ASSERT_EQ(own.size(), QSize(40, 40));
    own.setDevicePixelRatio(1);
    QImage expected(80, 80, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    QPainter(&expected).drawImage(QPoint(20, 20), own);
    target.setDevicePixelRatio(1);
    EXPECT_LT(differingShare(target, expected, 8), 0.002);
}
