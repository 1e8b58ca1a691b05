/*
 * Checks the blur and the mosaic of ImageFilters against results worked out here: the blur against
 * a directly summed Gaussian, the mosaic against known cell borders and means. The reference works
 * on one line of samples, so the tests either use pictures whose rows are all alike or run it over
 * rows and then columns. Other tests cover picture edges, parameters out of range, null pictures
 * and the format of results. The cache and its counters outlive a single call, so the cache test
 * clears them before and after its work.
 */
#include "Quillet/Export/ImageFilters.h"

#include "Support/PixelAssertions.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QImage blackAndWhiteHalves(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so it no longer holds the image
    // when it is returned.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::black);
    return image;
}

// The exact Gaussian of one row profile, the ends extended, for comparison.
std::vector<double> trueGaussian(const std::vector<double> &signal, double sigma)
{
    // Five sigma is far enough to ignore the rest: the weight there is exp(-12.5), about 0.000004
    // of the centre's. Sigma 3 gives a reach of 15 and 31 weights.
    const int reach = int(std::ceil(sigma * 5));
    std::vector<double> weights(2 * reach + 1);
    double total = 0;
    // The assignment runs first, so each weight is stored and then added to the total.
    for (int k = -reach; k <= reach; ++k)
        total += weights[k + reach] = std::exp(-k * k / (2 * sigma * sigma));
    std::vector<double> out(signal.size());
    const int last = int(signal.size()) - 1;
    // Indexes past either end are clamped to the end sample, so every weight is used for every
    // output and dividing by the full total is right up to the edges. For an empty signal `last`
    // is -1 and the loop never runs, which keeps clamp from getting an upper bound below its lower
    // one.
    for (int i = 0; i <= last; ++i) {
        double sum = 0;
        for (int k = -reach; k <= reach; ++k)
            sum += weights[k + reach] * signal[std::clamp(i + k, 0, last)];
        out[i] = sum / total;
    }
    return out;
}

// Reads only red and takes the profile from row 0, so it suits grey pictures with identical rows.
// Comparing the top, middle and bottom rows also reveals a vertical pass that alters values near
// an edge.
int maximumDifferenceFromTrueGaussian(const QImage &input, double sigma)
{
    // Each row of the input is the same profile, so the true result is one-dimensional.
    std::vector<double> profile(input.width());
    for (int x = 0; x < input.width(); ++x)
        profile[x] = input.pixelColor(x, 0).red();
    const std::vector<double> expected = trueGaussian(profile, sigma);
    const QImage blurred = ImageFilters::gaussianBlur(input, sigma);
    int worst = 0;
    for (int y : { 0, input.height() / 2, input.height() - 1 }) {
        for (int x = 0; x < input.width(); ++x)
            worst = std::max(
                worst, int(std::lround(std::abs(blurred.pixelColor(x, y).red() - expected[x]))));
    }
    return worst;
}

// Rows of a distinct grey each, so that which rows share a cell shows in the result.
QImage rowGradient(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        // Rows stay distinct up to a height of 252; at height 50, row 1 gets 5 and row 49 gets
        // 251. The max keeps a picture of one row from dividing by zero.
        const int v = (y * 251) / std::max(1, height - 1);
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(v, (x * 7) % 256, 255 - v));
    }
    return image;
}

} // namespace

TEST(ImageFilters, GaussianBlurStaysWithinAFewLevelsOfTheTrueGaussian)
{
    struct Case
    {
        const char *name;
        QImage image;
        double sigma;
    };
    // Nine white columns under a sigma of 16 peak at only about 57 of 255, so this case tests the
    // height of the curve, where a step mostly tests its slope.
    QImage bar(300, 8, QImage::Format_ARGB32_Premultiplied);
    bar.fill(Qt::black);
    QPainter(&bar).fillRect(140, 0, 9, 8, Qt::white);
    const Case cases[] = {
        { "step, sigma 16", blackAndWhiteHalves(300, 8), 16 },
        { "step, sigma 4", blackAndWhiteHalves(120, 8), 4 },
        { "step, sigma 2.5", blackAndWhiteHalves(60, 8), 2.5 },
        { "narrow bar, sigma 16", bar, 16 },
        { "step, sigma 150 (wide boxes)", blackAndWhiteHalves(1200, 4), 150 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(maximumDifferenceFromTrueGaussian(c.image, c.sigma), 3);
    }
}

TEST(ImageFilters, BlurOfAnOddSizedPictureMatchesTheSeparableGaussianInEveryChannel)
{
    // Sizes that are not multiples of the strips and blocks the filter works in.
    const int width = 37, height = 23;
    QImage input(width, height, QImage::Format_ARGB32_Premultiplied);
    // Each channel has its own pattern, so mixed-up channels would show. Red and green wrap at
    // 256, and blue is a checkerboard of 5 by 3 pixel blocks jumping between 0 and 255.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            input.setPixelColor(x, y,
                QColor(
                    (x * 53 + y * 17) % 256, (x * x + y * 91) % 256, ((x / 5 + y / 3) % 2) * 255));
    }
    const double sigma = 3;
    const QImage blurred = ImageFilters::gaussianBlur(input, sigma);
    for (int channel = 0; channel < 3; ++channel) {
        auto value = [channel](QColor c) {
            return channel == 0 ? c.red() : (channel == 1 ? c.green() : c.blue());
        };
        // A two-dimensional Gaussian equals a pass over the rows followed by one over the columns.
        // The row results stay in double, so the reference gains no rounding error between the
        // passes.
        std::vector<std::vector<double>> rows(height);
        for (int y = 0; y < height; ++y) {
            std::vector<double> row(width);
            for (int x = 0; x < width; ++x)
                row[x] = value(input.pixelColor(x, y));
            rows[y] = trueGaussian(row, sigma);
        }
        int worst = 0;
        for (int x = 0; x < width; ++x) {
            std::vector<double> column(height);
            for (int y = 0; y < height; ++y)
                column[y] = rows[y][x];
            const std::vector<double> expected = trueGaussian(column, sigma);
            for (int y = 0; y < height; ++y)
                worst = std::max(worst,
                    int(std::lround(std::abs(value(blurred.pixelColor(x, y)) - expected[y]))));
        }
        EXPECT_LE(worst, 4) << "channel " << channel;
    }
}

TEST(ImageFilters, BlurExtendsTheEdgesSoTheBorderStaysOpaqueAndFlatAreasKeepTheirValue)
{
    QImage flat(64, 40, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(200, 30, 90));
    // Equality is exact: weights that did not add up to one, or a result rounded down, would shift
    // the flat colour. Sigma 150 is wider than the whole picture, so nearly all samples come from
    // the extended edges.
    EXPECT_EQ(ImageFilters::gaussianBlur(flat, 16), flat);
    EXPECT_EQ(ImageFilters::gaussianBlur(flat, 150), flat);

    // Near the border a blur that does not extend the picture fades towards transparency.
    const QImage blurred = ImageFilters::gaussianBlur(blackAndWhiteHalves(80, 60), 16);
    for (QPoint corner : { QPoint(0, 0), QPoint(79, 0), QPoint(0, 59), QPoint(79, 59) })
        EXPECT_EQ(blurred.pixelColor(corner).alpha(), 255) << corner.x() << ", " << corner.y();
    // The step lies about 2.5 sigma (39.5 / 16) from either side, so the true values are near 2
    // and 253. The bounds are loose and only require that each side keeps its own colour.
    EXPECT_LT(blurred.pixelColor(0, 30).red(), 60);
    EXPECT_GT(blurred.pixelColor(79, 30).red(), 195);
}

TEST(ImageFilters, BlurOfATranslucentPictureStaysValidPremultiplied)
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // White at alpha 40 is stored as 40 in all four channels. With colour equal to alpha, rounding
    // a colour up where alpha is rounded down already breaks the rule checked below.
    QPainter(&image).fillRect(10, 10, 7, 30, QColor(255, 255, 255, 40));
    const QImage blurred = ImageFilters::gaussianBlur(image, 3);
    for (int y = 0; y < 50; ++y) {
        // Reads the stored values directly, because pixelColor() would undo the premultiplication
        // and hide a colour larger than its alpha.
        const auto *line = reinterpret_cast<const QRgb *>(blurred.constScanLine(y));
        for (int x = 0; x < 50; ++x) {
            const QRgb p = line[x];
            ASSERT_LE(qRed(p), qAlpha(p));
            ASSERT_LE(qGreen(p), qAlpha(p));
            ASSERT_LE(qBlue(p), qAlpha(p));
        }
    }
}

TEST(ImageFilters, MosaicCellsAreAnchoredAtTheLowerLeftCorner)
{
    // 50 rows: from the bottom, rows 49...34, 33...18, 17...2 are whole cells; rows 1 and 0 are
    // the cut-short cell along the top.
    const QImage input = rowGradient(40, 50);
    const QImage mosaic = ImageFilters::pixellate(input, 16);
    ASSERT_EQ(mosaic.size(), input.size());
    auto same = [&](QPoint a, QPoint b) { return mosaic.pixel(a) == mosaic.pixel(b); };
    // Compares opposite corners of a cell, then neighbours across a border. With cells counted
    // from the top, rows 33 and 34 would share the cell 32...47 and the next check would fail.
    EXPECT_TRUE(same({ 0, 49 }, { 15, 34 }));
    EXPECT_FALSE(same({ 0, 34 }, { 0, 33 }));
    EXPECT_TRUE(same({ 0, 33 }, { 15, 18 }));
    EXPECT_FALSE(same({ 0, 2 }, { 0, 1 }));
    EXPECT_TRUE(same({ 0, 1 }, { 0, 0 }));
    // Columns count from the left edge: 0...15, 16...31, 32...39.
    EXPECT_FALSE(same({ 15, 40 }, { 16, 40 }));
    EXPECT_FALSE(same({ 31, 40 }, { 32, 40 }));
    EXPECT_TRUE(same({ 32, 40 }, { 39, 40 }));
}

TEST(ImageFilters, MosaicCellIsTheMeanOfItsPixels)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter(&image).fillRect(0, 0, 16, 4, Qt::white); // a quarter of the cell
    const QImage mosaic = ImageFilters::pixellate(image, 16);
    // Four of the 16 rows are white, so the mean is 255 / 4 = 63.75. The second point lies in the
    // white part, which must take the same mean.
    EXPECT_TRUE(pixelNear(mosaic, { 8, 8 }, QColor(64, 64, 64), 1));
    EXPECT_TRUE(pixelNear(mosaic, { 0, 0 }, QColor(64, 64, 64), 1));
}

TEST(ImageFilters, ParametersOutsideTheirRangeNeitherCrashNorHang)
{
    const QImage input = rowGradient(64, 48);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 0.3 shows that a positive value can also be too small to have an effect; the picture
    // must come back unchanged, as for zero, negative values and NaN.
    for (double v : { nan, -inf, -1.0, 0.0, 0.3 }) {
        SCOPED_TRACE(v);
        EXPECT_EQ(ImageFilters::gaussianBlur(input, v), input);
        EXPECT_EQ(ImageFilters::pixellate(input, v), input);
    }
    // Huge parameters are capped: the result is one flat colour, in bounded time.
    for (double v : { inf, 1e300, 5e6 }) {
        SCOPED_TRACE(v);
        const QImage blurred = ImageFilters::gaussianBlur(input, v);
        // Compares two opposite corners of the result with each other, not with a computed colour.
        // The blur may differ by 3 levels, while the mosaic must be a single cell and match
        // exactly.
        EXPECT_TRUE(pixelNear(blurred, { 0, 0 }, blurred.pixelColor(63, 47), 3));
        const QImage mosaic = ImageFilters::pixellate(input, v);
        EXPECT_EQ(mosaic.pixel(0, 0), mosaic.pixel(63, 47));
    }
    EXPECT_TRUE(ImageFilters::gaussianBlur(QImage(), 16).isNull());
    EXPECT_TRUE(ImageFilters::pixellate(QImage(), 16).isNull());
}

TEST(ImageFilters, ResultsKeepSizeAndScaleAndConvertOtherFormats)
{
    QImage input = rowGradient(30, 20).convertToFormat(QImage::Format_RGB32);
    input.setDevicePixelRatio(2);
    for (const QImage &out :
        { ImageFilters::gaussianBlur(input, 3), ImageFilters::pixellate(input, 4) }) {
        EXPECT_EQ(out.size(), input.size());
        EXPECT_EQ(out.devicePixelRatio(), 2);
        // The result is premultiplied even for RGB32 input, so comparing it with such an input by
        // == would fail on the format alone.
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // One-pixel pictures have nothing to spread into.
    QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
    dot.fill(QColor(10, 20, 30));
    EXPECT_EQ(ImageFilters::gaussianBlur(dot, 16).pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(ImageFilters::pixellate(dot, 16).pixelColor(0, 0), QColor(10, 20, 30));
}

TEST(ImageFilters, CacheFiltersOncePerPictureAndParameterAndStaysBounded)
{
    // The counts below are absolute, so this call has to reset the hit and miss counters as well
    // as drop the entries.
    ImageFilters::clearCache();
    const QImage picture = rowGradient(40, 30);
    const QImage first = ImageFilters::cachedGaussianBlur(picture, 5);
    const QImage again = ImageFilters::cachedGaussianBlur(picture, 5);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again, ImageFilters::gaussianBlur(picture, 5));
    EXPECT_EQ(ImageFilters::cacheStatistics().misses, 1);
    EXPECT_EQ(ImageFilters::cacheStatistics().hits, 1);

    // Another parameter, another filter, or a changed picture is filtered afresh.
    ImageFilters::cachedGaussianBlur(picture, 6);
    // Uses the same number 5 as the first blur, so the kind of filter has to be part of what
    // identifies an entry.
    ImageFilters::cachedPixellate(picture, 5);
    // The copy shares its pixels until setPixelColor() detaches it, so `picture` itself keeps its
    // content.
    QImage changed = picture;
    changed.setPixelColor(0, 0, Qt::red);
    ImageFilters::cachedGaussianBlur(changed, 5);
    // One miss from the first blur and one each for sigma 6, the mosaic and the changed picture.
    EXPECT_EQ(ImageFilters::cacheStatistics().misses, 4);

    // Cell sizes 2 to 21 ask for twenty different results, of which only size 5 was requested
    // before, so older entries have to go.
    for (int i = 0; i < 20; ++i)
        ImageFilters::cachedPixellate(picture, 2 + i);
    EXPECT_LE(ImageFilters::cacheStatistics().entries, 6);
    ImageFilters::clearCache();
}
