/*
 * Checks placement geometry by passing plain rectangles to static functions and comparing the
 * results with positions worked out by hand; no widget is created. The readout and panel tests
 * share one 1920 by 1080 display. Their named cases walk through the fallbacks, down to an area
 * that leaves no free room.
 */
#include "Quillet/Capture/ScrollFrameRing.h"
#include "Quillet/Capture/ScrollControllerPanel.h"

#include <gtest/gtest.h>

// Where the pieces of a running scrolling capture go so that none of them is in its grabs: the
// border around the frame, the readout beside it and the panel clear of both.

namespace {

const QRect kDisplay(0, 0, 1920, 1080);

} // namespace

TEST(ScrollFrameRing, BorderBandsLieJustOutsideTheFrame)
{
    const QRect frame(100, 50, 300, 200);
    const QList<QRect> bands = ScrollFrameRing::borderRects(frame, 2);
    ASSERT_EQ(bands.size(), 4);
    QRegion border;
    for (const QRect &band : bands) {
        EXPECT_FALSE(band.intersects(frame));
        border += band;
    }
    // Comparing regions catches a gap at a corner as well as a band reaching too far: together the
    // four must fill the 304 by 204 outer rectangle minus the 300 by 200 frame.
    EXPECT_EQ(border, QRegion(frame.adjusted(-2, -2, 2, 2)).subtracted(QRegion(frame)));
}

TEST(ScrollFrameRing, ReadoutGoesAboveTheFrameElseBelowElseNowhere)
{
    struct Case
    {
        const char *name;
        QRect frame;
        std::optional<QPoint> at;
    };
    const QSize size(150, 20);
    // A frame at y 10 would put the readout at 10 - 28 = -18, so it goes below, at 318. With a
    // frame from 5 to 1075, neither side has 28 points left.
    for (const Case &c : {
             Case { "room above", QRect(100, 300, 400, 300), QPoint(100, 300 - 2 - 6 - 20) },
             Case { "at the top edge", QRect(100, 10, 400, 300), QPoint(100, 10 + 300 + 2 + 6) },
             Case { "at the right edge", QRect(1850, 300, 70, 300), QPoint(1920 - 150, 272) },
             Case { "the whole display", kDisplay, std::nullopt },
             Case { "top to bottom", QRect(100, 5, 300, 1070), std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        const std::optional<QRect> place = ScrollFrameRing::readoutPlace(c.frame, size, kDisplay);
        ASSERT_EQ(place.has_value(), c.at.has_value());
        if (!place)
            continue;
        EXPECT_EQ(place->topLeft(), *c.at);
        EXPECT_EQ(place->size(), size);
        EXPECT_TRUE(kDisplay.contains(*place));
        EXPECT_FALSE(place->intersects(c.frame.adjusted(-2, -2, 2, 2)));
    }
}

TEST(ScrollFrameRing, PanelMovesBesideTheAreaItCovers)
{
    struct Case
    {
        const char *name;
        QRect area;
        QPoint at;
    };
    const QRect panel(1702, 10, 190, 210);
    // The second area ends at x 1718, and 1718 + 12 + 190 is exactly 1920, so the right side just
    // fits.
    for (const Case &c : {
             Case { "clear already", QRect(100, 100, 400, 400), panel.topLeft() },
             Case { "room on the right", QRect(1400, 80, 318, 400), QPoint(1730, 80) },
             Case { "at the right edge", QRect(1500, 80, 420, 400), QPoint(1500 - 12 - 190, 80) },
             Case { "across the top", QRect(0, 0, 1920, 500), QPoint(1730, 512) },
             Case { "the whole display", kDisplay, panel.topLeft() },
         }) {
        SCOPED_TRACE(c.name);
        const QRect place = ScrollControllerPanel::clearPlace(panel, c.area, kDisplay);
        EXPECT_EQ(place.topLeft(), c.at);
        EXPECT_EQ(place.size(), panel.size());
        // An area filling the display leaves nowhere to go, so the panel keeps its place and
        // overlaps it.
        if (c.area != kDisplay) {
            EXPECT_FALSE(place.intersects(c.area));
            EXPECT_TRUE(kDisplay.contains(place));
        }
    }
}
