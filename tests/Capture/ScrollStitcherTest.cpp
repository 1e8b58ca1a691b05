#include "Quillet/Capture/ScrollStitcher.h"

#include "Quillet/Capture/ScrollMatch.h"

#include "Support/ScrollDocument.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using ScrollDocument::Content;

namespace {

// Gives 0 while there is no stitched image, so a height check fails plainly instead of reading an
// empty result.
int stitchedHeight(const ScrollStitcher &stitcher)
{
    return stitcher.stitched() ? stitcher.stitched()->height() : 0;
}

// Scrolls the document under a viewport of `height` rows by the steps, one frame per step.
struct Scroll
{
    // Held by reference, so the document must outlive the Scroll.
    const QImage &document;
    int height;
    QImage header = {};
    int noise = 0;
    // The document row at the top of the viewport. It adds up over the calls: steps of 0, 90 and
    // 150 put it at 0, 90 and 240.
    int top = 0;
    quint32 frames = 0;

    QImage next(int step)
    {
        // The step is taken before the frame is cut, so next(0) gives the starting position on the
        // first call and a paused scroll on later ones.
        top += step;
        return ScrollDocument::frame(document, top, height, header, noise, ++frames);
    }
};

} // namespace

TEST(ScrollStitcher, FirstFrameIsTheStitchedImage)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 800, 600);
    ScrollStitcher stitcher(20000);
    EXPECT_FALSE(stitcher.stitched());

    // The first frame has nothing to be compared with and counts as appended in full, so its own
    // height comes back.
    EXPECT_EQ(stitcher.addFrame(document), 600);
    EXPECT_EQ(stitcher.frameCount(), 1);
    EXPECT_EQ(stitcher.width(), 800);
    EXPECT_FALSE(stitcher.reachedCap());
    ASSERT_TRUE(stitcher.stitched());
    EXPECT_TRUE(sameRows(*stitcher.stitched(), document));
}

TEST(ScrollStitcher, AppendsTheRowsAScrollRevealed)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 800, 1000);
    ScrollStitcher stitcher(20000);
    Scroll scroll { document, 600 };
    stitcher.addFrame(scroll.next(0));

    EXPECT_EQ(stitcher.addFrame(scroll.next(120)), 120);
    EXPECT_EQ(stitcher.frameCount(), 2);
    ASSERT_TRUE(stitcher.stitched());
    // 600 rows from the first frame and 120 from the second; the 480 rows they share appear once.
    EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, 0, 800, 720)));
}

TEST(ScrollStitcher, StickyHeaderStaysOnTopAndIsNotMatched)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 300, 1000);
    const QImage header = ScrollDocument::header(300, 40);
    ScrollStitcher stitcher(20000);
    Scroll scroll { document, 400, header };
    stitcher.addFrame(scroll.next(0));

    EXPECT_EQ(stitcher.addFrame(scroll.next(90)), 90);
    EXPECT_EQ(stitcher.addFrame(scroll.next(150)), 150);
    // 400 + 90 + 150 = 640 rows, with the 40 header rows once at the top and not again at each
    // join.
    EXPECT_TRUE(
        sameRows(*stitcher.stitched(), ScrollDocument::expectedStitch(document, 640, header)));
}

// A long document scrolled by uneven steps, with pauses, under a sticky header: rebuilt row for
// row without noise, and to the exact height with noise in every grab.
TEST(ScrollStitcher, RebuildsALongDocumentScrolledByUnevenSteps)
{
    struct Case
    {
        Content content;
        int noise;
    };
    const int steps[] = { 37, 120, 0, 5, 180, 64, 2, 0, 0, 150, 99, 23, 200, 71, 3, 160 };
    for (const Case &c : { Case { Content::randomGrey, 0 }, Case { Content::textLike, 0 },
             Case { Content::alikeLines, 0 }, Case { Content::randomGrey, 2 },
             Case { Content::textLike, 2 }, Case { Content::alikeLines, 2 } }) {
        SCOPED_TRACE(testing::Message() << "content " << int(c.content) << ", noise " << c.noise);
        const QImage document = ScrollDocument::make(c.content, 320, 4000, 7);
        const QImage header = ScrollDocument::header(320, 40);
        ScrollStitcher stitcher(20000);
        Scroll scroll { document, 400, header, c.noise };
        stitcher.addFrame(scroll.next(0));
        int scrolled = 0;
        for (int round = 0; round < 3; ++round) {
            for (int step : steps) {
                EXPECT_EQ(stitcher.addFrame(scroll.next(step)), step) << "after " << scrolled;
                scrolled += step;
            }
        }
        EXPECT_EQ(stitchedHeight(stitcher), 400 + scrolled);
        if (c.noise == 0) {
            EXPECT_TRUE(sameRows(*stitcher.stitched(),
                ScrollDocument::expectedStitch(document, 400 + scrolled, header)));
        }
    }
}

// Repeating content matches an unchanged frame at a whole period, which would append a band that
// is not in the document; a paused scroll appends nothing and does not count as a frame.
TEST(ScrollStitcher, UnchangedFrameAppendsNothing)
{
    const QImage document = ScrollDocument::make(Content::period50, 200, 2000);
    ScrollStitcher stitcher(20000);
    Scroll scroll { document, 300 };
    stitcher.addFrame(scroll.next(0));

    EXPECT_EQ(stitcher.addFrame(scroll.next(0)), 0);
    EXPECT_EQ(stitcher.addFrame(scroll.next(0)), 0);
    EXPECT_EQ(stitcher.frameCount(), 1);
    EXPECT_EQ(stitchedHeight(stitcher), 300);

    // With a period of 50 rows, shifts of 30, 80, 130 and so on fit equally well; the smallest is
    // the true one here.
    EXPECT_EQ(stitcher.addFrame(scroll.next(30)), 30);
    EXPECT_EQ(stitcher.addFrame(scroll.next(0)), 0);
    EXPECT_TRUE(sameRows(*stitcher.stitched(), ScrollDocument::expectedStitch(document, 330)));
}

TEST(ScrollStitcher, PausesBetweenSmallStepsStillAddUp)
{
    // While paused the reference stays the last accepted frame, so the next real step is
    // measured from there.
    const QImage document = ScrollDocument::make(Content::randomGrey, 200, 2000);
    ScrollStitcher stitcher(20000);
    Scroll scroll { document, 300 };
    stitcher.addFrame(scroll.next(0));
    stitcher.addFrame(scroll.next(0));
    // The repeated frame in between must not disturb the measurement: 4 rows on from the first
    // frame, 304 in all.
    EXPECT_EQ(stitcher.addFrame(scroll.next(4)), 4);
    EXPECT_TRUE(sameRows(*stitcher.stitched(), ScrollDocument::expectedStitch(document, 304)));
}

TEST(ScrollStitcher, FrameOfAnotherSizeChangesNothing)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 400, 1000);
    // One size is a single pixel too narrow, the other a single row too short; either difference
    // alone must be enough to refuse the frame.
    for (QSize other : { QSize(399, 300), QSize(400, 299) }) {
        SCOPED_TRACE(testing::Message() << other.width() << " x " << other.height());
        ScrollStitcher stitcher(20000);
        stitcher.addFrame(document.copy(0, 0, 400, 300));

        // The content does continue 50 rows further down, so the 0 comes from the size and not
        // from a failed match.
        EXPECT_EQ(stitcher.addFrame(document.copy(0, 50, other.width(), other.height())), 0);
        EXPECT_EQ(stitcher.frameCount(), 1);
        EXPECT_EQ(stitchedHeight(stitcher), 300);
        // Still compared with the first frame: 100 rows further on, not 50.
        EXPECT_EQ(stitcher.addFrame(document.copy(0, 100, 400, 300)), 100);
        EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, 0, 400, 400)));
    }
}

// A frame that matches nothing (content from elsewhere, a grab half repainted) adds nothing and is
// not the reference either: had it been, the next frame's new rows would go below the image with
// everything between the two left out.
TEST(ScrollStitcher, FrameThatMatchesNothingLeavesTheReference)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 200, 1000, 3);
    const QImage elsewhere = ScrollDocument::make(Content::randomGrey, 200, 600, 4);
    ScrollStitcher stitcher(20000);
    stitcher.addFrame(document.copy(0, 0, 200, 300));

    EXPECT_EQ(stitcher.addFrame(elsewhere.copy(0, 0, 200, 300)), 0);
    EXPECT_EQ(stitcher.addFrame(elsewhere.copy(0, 100, 200, 300)), 0);
    EXPECT_EQ(stitcher.frameCount(), 1);
    EXPECT_EQ(stitchedHeight(stitcher), 300);
    // Measured from the last accepted frame, the document goes on where it left off.
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 140, 200, 300)), 140);
    EXPECT_EQ(stitcher.frameCount(), 2);
    EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, 0, 200, 440)));
}

// Lines that look alike give row signatures that fit at every whole number of lines, and exactly
// at a shift of whole lines: the signature alone takes the wrong shift, or sees no scroll at all.
// The frames' pixels tell the real one.
TEST(ScrollStitcher, AlikeLinesAreStitchedAtTheShiftThePixelsConfirm)
{
    struct Case
    {
        int shift;
        std::optional<int> signatureAlone; // its pick; none where it sees an unchanged frame
    };
    const QImage document = ScrollDocument::make(Content::alikeLines, 300, 3000, 5);
    const int n = 320, top = 200;
    for (const Case &c : { Case { 5, 5 }, Case { 16, std::nullopt }, Case { 21, 5 },
             Case { 48, std::nullopt }, Case { 100, 4 }, Case { 250, 10 }, Case { 277, 5 } }) {
        SCOPED_TRACE(c.shift);
        const QImage before = document.copy(0, top, 300, n);
        const QImage after = document.copy(0, top + c.shift, 300, n);
        const std::vector<double> a = ScrollStitcher::rowSignature(before, 24);
        const std::vector<double> b = ScrollStitcher::rowSignature(after, 24);
        const int s = ScrollStitcher::staticBandRows(a, b, 2.0);
        if (c.signatureAlone) {
            EXPECT_EQ(ScrollMatch::scrollDelta(a, b, 2, n - 1, 6.0, s), c.signatureAlone);
        } else {
            EXPECT_EQ(a, b);
        }

        ScrollStitcher stitcher(20000);
        stitcher.addFrame(before);
        EXPECT_EQ(stitcher.addFrame(after), c.shift);
        EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, top, 300, n + c.shift)));
    }
}

TEST(ScrollStitcher, RowsAgreeOnlyWhereEveryPixelMatches)
{
    const QImage document = ScrollDocument::make(Content::alikeLines, 300, 1000, 6);
    const QImage before = document.copy(0, 100, 300, 320);
    const QImage after = document.copy(0, 137, 300, 320);
    EXPECT_TRUE(ScrollStitcher::rowsAgree(before, after, 37, 0));
    EXPECT_TRUE(ScrollStitcher::rowsAgree(before, before, 0, 0));
    // Where the signature would take it: a whole line off.
    EXPECT_FALSE(ScrollStitcher::rowsAgree(before, after, 37 - 16, 0));
    EXPECT_FALSE(ScrollStitcher::rowsAgree(before, after, 37 + 16, 0));
    EXPECT_FALSE(ScrollStitcher::rowsAgree(before, after.copy(0, 0, 300, 319), 37, 0));

    // One dot of one glyph changed in the overlap is enough, unless it is in the static band; the
    // new rows below the overlap are not compared.
    struct Dot
    {
        QPoint at;
        int staticTop;
        bool agree;
    };
    for (const Dot &d : { Dot { QPoint(3, 150), 0, false }, Dot { QPoint(3, 150), 151, true },
             Dot { QPoint(299, 282), 0, false }, Dot { QPoint(299, 300), 0, true } }) {
        SCOPED_TRACE(
            testing::Message() << d.at.x() << ", " << d.at.y() << " below " << d.staticTop);
        QImage changed = after;
        changed.setPixel(d.at,
            changed.pixel(d.at) == qRgb(255, 255, 255) ? qRgb(30, 30, 40) : qRgb(255, 255, 255));
        EXPECT_EQ(ScrollStitcher::rowsAgree(before, changed, 37, d.staticTop), d.agree);
    }

    // The same pixels grabbed twice may differ by a few levels, not more.
    EXPECT_TRUE(ScrollStitcher::rowsAgree(
        before, ScrollDocument::frame(document, 137, 320, {}, 4, 9), 37, 0));
    QImage far = after;
    QColor colour = far.pixelColor(9, 200);
    colour.setGreen(colour.green() > 127 ? colour.green() - 9 : colour.green() + 9);
    far.setPixelColor(9, 200, colour);
    EXPECT_FALSE(ScrollStitcher::rowsAgree(before, far, 37, 0));
}

TEST(ScrollStitcher, FramesOfTwoRowsAreNeverStitched)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 50, 10);
    ScrollStitcher stitcher(20000);
    // A frame this short is still accepted as the first one. After that, the smallest shift tried,
    // 2 rows, would leave two such frames no row in common.
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 0, 50, 2)), 2);
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 4, 50, 2)), 0);
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 6, 50, 2)), 0);
    EXPECT_EQ(stitcher.frameCount(), 1);
    EXPECT_EQ(stitchedHeight(stitcher), 2);
}

// With a cap of 20000 rows: landing on it exactly or being cut short by it both stop the
// stitcher, which ignores every frame from then on.
TEST(ScrollStitcher, StopsAtTheHeightCap)
{
    struct Case
    {
        int heightBefore;
        int appended;
    };
    // The last frame ends at row 20190 at the furthest, so the document must be taller than the
    // cap for the frames past it to have content.
    const QImage document = ScrollDocument::make(Content::randomGrey, 8, 21000, 11);
    // With a further scroll of 120, 19950 would become 20070 and is cut to 50 new rows, while
    // 19880 lands on 20000 exactly.
    for (const Case &c : { Case { 19950, 50 }, Case { 19880, 120 } }) {
        SCOPED_TRACE(c.heightBefore);
        ScrollStitcher stitcher(20000);
        Scroll scroll { document, 600 };
        stitcher.addFrame(scroll.next(0));
        int height = 600;
        while (height < c.heightBefore) {
            // Steps of 450 keep 150 of the 600 rows as overlap. The first case takes 43 full
            // steps; the second takes 42 and a last one of 380.
            const int step = std::min(450, c.heightBefore - height);
            // This has to stop the test, since the height below is counted from the steps and
            // would no longer be the stitcher's own after a miss.
            ASSERT_EQ(stitcher.addFrame(scroll.next(step)), step);
            height += step;
        }
        ASSERT_FALSE(stitcher.reachedCap());
        const int frames = stitcher.frameCount();

        EXPECT_EQ(stitcher.addFrame(scroll.next(120)), c.appended);
        EXPECT_TRUE(stitcher.reachedCap());
        // A frame that is cut short still counts as a frame; the one after the cap does not.
        EXPECT_EQ(stitcher.frameCount(), frames + 1);
        EXPECT_EQ(stitcher.addFrame(scroll.next(120)), 0);
        EXPECT_EQ(stitcher.frameCount(), frames + 1);
        EXPECT_TRUE(
            sameRows(*stitcher.stitched(), ScrollDocument::expectedStitch(document, 20000)));
    }
}

TEST(ScrollStitcher, FirstFrameTallerThanTheCapIsKeptWhole)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 40, 1000);
    ScrollStitcher stitcher(300);
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 0, 40, 400)), 400);
    // The cap is not applied to the first frame, and passing it is only noticed when the next
    // frame arrives. That one would bring 100 new rows but finds no room, so it adds nothing and
    // the height stays at 400.
    EXPECT_FALSE(stitcher.reachedCap());
    EXPECT_EQ(stitcher.addFrame(document.copy(0, 100, 40, 400)), 0);
    EXPECT_TRUE(stitcher.reachedCap());
    EXPECT_EQ(stitchedHeight(stitcher), 400);
}

TEST(ScrollStitcher, StitchedImageIsASnapshotThatOutlivesTheStitcher)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 100, 1000);
    QImage early;
    QImage late;
    {
        ScrollStitcher stitcher(20000);
        stitcher.addFrame(document.copy(0, 0, 100, 300));
        // Taken before the second frame, this must stay at 300 rows while the stitcher grows to
        // 500.
        early = *stitcher.stitched();
        stitcher.addFrame(document.copy(0, 200, 100, 300));
        late = *stitcher.stitched();

        // Painting on a copy of the result leaves the stitcher's own rows alone.
        QImage painted = late;
        // QImage copies share their pixels until one is written to, so painting detaches this copy
        // and leaves the late image as it was. The temporary painter ends with the statement.
        QPainter(&painted).fillRect(painted.rect(), Qt::red);
        EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, 0, 100, 500)));
    }
    EXPECT_TRUE(sameRows(early, document.copy(0, 0, 100, 300)));
    EXPECT_TRUE(sameRows(late, document.copy(0, 0, 100, 500)));
}

TEST(ScrollStitcher, FramesOfOtherPixelFormatsStitchTheSame)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 100, 800);
    // Both frames of a run have the same format, and the result is compared with the unconverted
    // document, so the conversion must not change a row.
    for (QImage::Format format : { QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
             QImage::Format_RGB888, QImage::Format_RGBA8888 }) {
        SCOPED_TRACE(format);
        ScrollStitcher stitcher(20000);
        stitcher.addFrame(document.copy(0, 0, 100, 300).convertToFormat(format));
        EXPECT_EQ(stitcher.addFrame(document.copy(0, 70, 100, 300).convertToFormat(format)), 70);
        EXPECT_TRUE(sameRows(*stitcher.stitched(), document.copy(0, 0, 100, 370)));
    }
}

TEST(ScrollStitcher, RowSignatureIsTheMeanBrightnessOfEachRow)
{
    QImage image(48, 3, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(0, 0, 48, 1, QColor(255, 255, 255));
    painter.fillRect(0, 1, 24, 1, QColor(255, 0, 0)); // half the row red
    painter.fillRect(0, 2, 48, 1, QColor(0, 0, 200));
    painter.end();

    const std::vector<double> signature = ScrollStitcher::rowSignature(image, 24);
    ASSERT_EQ(signature.size(), 3u);
    EXPECT_NEAR(signature[0], 255.0, 1e-9);
    // Red weighs 0.299 and fills half the row, so the mean is about 38.1; a single sampled pixel
    // would give 76.2 or 0. Blue weighs 0.114, which makes the last row 22.8.
    EXPECT_NEAR(signature[1], 0.299 * 255 / 2, 1e-9);
    EXPECT_NEAR(signature[2], 0.114 * 200, 1e-9);

    // A null image or a count of zero gives an empty signature, with no mean to compute.
    EXPECT_TRUE(ScrollStitcher::rowSignature(QImage(), 24).empty());
    EXPECT_TRUE(ScrollStitcher::rowSignature(image, 0).empty());
}

TEST(ScrollStitcher, StaticBandStopsAtTheFirstDifferentRowAndAtAThird)
{
    const std::vector<double> a = { 10, 10, 10, 10, 10, 10, 10, 10, 10 };
    // The first two rows differ by exactly 2, one up and one down, and still count; the third
    // differs by 40 and ends the band, although the rows after it are equal again.
    EXPECT_EQ(ScrollStitcher::staticBandRows(a, { 12, 8, 50, 10, 10, 10, 10, 10, 10 }, 2.0), 2);
    EXPECT_EQ(
        ScrollStitcher::staticBandRows(a, { 12.0001, 10, 10, 10, 10, 10, 10, 10, 10 }, 2.0), 0);
    // Nine equal rows give 9 / 3 = 3, and two rows round down to 0. Without this limit an
    // unchanged frame would be all band, with no rows left to match.
    EXPECT_EQ(ScrollStitcher::staticBandRows(a, a, 2.0), 3);
    EXPECT_EQ(ScrollStitcher::staticBandRows({ 1, 1 }, { 1, 1 }, 2.0), 0);
}
