/*
 * Renders the frame on a plain window of known colour and compares the pixels with colours worked
 * out by hand, in a light and a dark palette. The same backdrop also serves as a parent whose
 * palette change must reach the frame, and as a counter of the presses that get past it. Positions
 * are in backdrop coordinates: a frame at (50, 40) sized 200 by 100 covers columns 50 to 249 and
 * rows 40 to 139.
 */
#include "Quillet/App/FloatingPanelFrame.h"

#include "Support/PixelAssertions.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A grey window behind the card, so both its colours and its shadow show against it.
class Backdrop : public QWidget
{
public:
    explicit Backdrop(bool dark)
    {
        QPalette palette;
        palette.setColor(
            QPalette::Window, dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC));
        setPalette(palette);
        setAutoFillBackground(true);
        resize(300, 220);
    }
    int presses = 0;

protected:
    // Qt passes a press that a child ignores on to its parent, so this counts presses on the bare
    // backdrop and any the card lets through.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Blends one opaque colour over another at the given alpha, channel by channel. White at 0.98 over
// 0xEC gives 255 * 0.98 + 236 * 0.02 = 254.62, rounded to 255.
QColor over(QColor top, double alpha, QColor bottom)
{
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
        mix(top.blue(), bottom.blue()));
}

int lightness(const QImage &image, QPoint at)
{
    return image.pixelColor(at).lightness();
}

} // namespace

TEST(FloatingPanelFrame, PaintsTheCardInTheAppearanceWithAShadowBelow)
{
    struct Case
    {
        bool dark;
        QColor window;
        QColor card;
        QColor separator;
    };
    const Case cases[] = {
        { false, QColor(0xEC, 0xEC, 0xEC), QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0) },
        { true, QColor(0x32, 0x32, 0x32), QColor(0x1E, 0x1E, 0x1E), QColor(0xFF, 0xFF, 0xFF) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        Backdrop backdrop(c.dark);
        auto *frame = new FloatingPanelFrame(FloatingPanelFrame::kPanelCornerRadius, &backdrop);
        frame->setGeometry(50, 40, 200, 100);
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
        const QImage image = backdrop.grab().toImage();

        // The card is slightly translucent, so the window tints it. The border is then blended
        // over this result, not over the bare card colour.
        const QColor card = over(c.card, 0.98, c.window);
        EXPECT_TRUE(pixelNear(image, QPoint(150, 90), card, 3));
        // The hairline border at the middle of the top and left edges.
        EXPECT_TRUE(pixelNear(image, QPoint(150, 40), over(c.separator, 0.1, card), 4));
        EXPECT_TRUE(pixelNear(image, QPoint(50, 90), over(c.separator, 0.1, card), 4));
        // The rounded corner leaves the window showing (only shadow there).
        EXPECT_GT(image.pixelColor(50, 40).lightness(), lightness(image, QPoint(150, 90)) - 60);
        // The shadow falls below the card: darker under it than over it, and than the window.
        const int below = lightness(image, QPoint(150, 145));
        // Five rows above the card's top edge, against six below its last row for the other
        // sample. A shadow without a downward offset would give nearly equal values.
        const int above = lightness(image, QPoint(150, 35));
        EXPECT_LT(below, c.window.lightness() - 8);
        EXPECT_LT(below, above - 4);
        // Seventy rows below the card the shadow must have died out.
        EXPECT_TRUE(pixelNear(image, QPoint(150, 210), c.window, 2));
        if (c.dark)
            continue;
        // Beside the card the shadow fades as a Gaussian of sigma 8 (a radius of 16) would.
        for (const int d : { 0, 4, 8, 12, 16 }) {
            // The share of the window's light that the shadow takes away: 0 where the window shows
            // unchanged. Column 250 is the first one beside the card.
            const double shade = 1 - image.pixelColor(250 + d, 90).redF() / c.window.redF();
            // A blurred straight edge follows the Gaussian's tail: half the full opacity at the
            // edge (d = 0), about 0.16 of it at d = 8 and 0.02 at d = 16. Row 90 is far enough
            // from the corners for this one-dimensional form to hold.
            const double gaussian
                = FloatingPanelFrame::kShadowOpacity * 0.5 * std::erfc(d / 8.0 / std::sqrt(2.0));
            EXPECT_NEAR(shade, gaussian, 0.04) << "at " << d << " points beside the card";
        }
    }
}

TEST(FloatingPanelFrame, FollowsAnAppearanceChange)
{
    Backdrop backdrop(false);
    auto *frame = new FloatingPanelFrame(FloatingPanelFrame::kBarCornerRadius, &backdrop);
    EXPECT_EQ(frame->cornerRadius(), 11);
    EXPECT_EQ(frame->backgroundColor().rgb(), QColor(0xFF, 0xFF, 0xFF).rgb());
    EXPECT_NEAR(frame->backgroundColor().alphaF(), 0.98, 0.005);

    QPalette dark = backdrop.palette();
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    backdrop.setPalette(dark);
    // Only the parent's palette was set. The frame inherits it, so its colours must come from the
    // current palette and not from one read at construction.
    EXPECT_EQ(frame->backgroundColor().rgb(), QColor(0x1E, 0x1E, 0x1E).rgb());
    EXPECT_EQ(frame->borderColor().rgb(), QColor(0xFF, 0xFF, 0xFF).rgb());
    EXPECT_NEAR(frame->borderColor().alphaF(), 0.1, 0.005);
}

TEST(FloatingPanelFrame, PressesStayOnTheCard)
{
    Backdrop backdrop(false);
    auto *frame = new FloatingPanelFrame(FloatingPanelFrame::kPanelCornerRadius, &backdrop);
    frame->setGeometry(50, 40, 200, 100);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    // Sent to the window rather than to the frame, so that Qt picks the widget under the point and
    // passes the event on as it would a real press.
    QTest::mouseClick(backdrop.windowHandle(), Qt::LeftButton, {}, QPoint(150, 90));
    EXPECT_EQ(backdrop.presses, 0);
    QTest::mouseClick(backdrop.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    // The counterpart: a press beside the card does count, so the zero above is not due to clicks
    // getting lost.
    EXPECT_EQ(backdrop.presses, 1);
}
