#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Capture/ScrollingCaptureCoordinator.h"
#include "Quillet/Platform/X11Windows.h"

#include "Support/ScrollDocument.h"
#include "Support/XServerTesting.h"
#include "Support/XdotoolDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// The scrolling capture end to end on the X server: a tall document in a scroll area, framed and
// started with xdotool, scrolled with the wheel through the click-through frame, grabbed by the
// real screenshot tool and stitched.

namespace {

QString number(double value)
{
    return QString::number(qRound(value));
}

class ScrollingCaptureOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureService::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture"));
        document = ScrollDocument::make(ScrollDocument::Content::randomGrey, 400, 3000, 21);
        auto *label = new QLabel;
        label->setPixmap(QPixmap::fromImage(document));
        label->setFixedSize(document.size());
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidget(label);
        // The scroll bar's width is added so that the viewport keeps the document's full 400
        // pixels. With no border and no horizontal bar, screen point (x, y) in the viewport shows
        // document pixel (x - 200, y - 200) until the wheel turns.
        area.setGeometry(200, 200, 400 + area.verticalScrollBar()->sizeHint().width(), 500);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        ASSERT_EQ(area.viewport()->mapToGlobal(QPoint(0, 0)), QPoint(200, 200));
        // Parks the pointer off the document, whose viewport ends at x 600 and y 700.
        ASSERT_TRUE(xdotool({ "mousemove", "700", "700" }));
    }

    void TearDown() override { CaptureService::setToolPath(QString()); }

    // Sends a real click, so its effect arrives through the X server and callers have to wait for
    // it. A failed assertion here leaves only this helper, not the calling test.
    void clickAt(QWidget *widget)
    {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        ASSERT_TRUE(xdotool({ "mousemove", number(at.x()), number(at.y()), "click", "1" }));
    }

    QImage document;
    QScrollArea area;
    ScrollingCaptureCoordinator coordinator;
};

} // namespace

TEST_F(ScrollingCaptureOnScreen, StitchesWhatTheWheelScrollsThroughTheFrame)
{
    // The real tool, counted: one grab is asked for only once the one before it came back.
    int grabsAsked = 0;
    coordinator.setFrameGrabber([&](const QRectF &rect) {
        ++grabsAsked;
        return CaptureService::captureRegionFrame(rect);
    });
    std::optional<ScreenshotImage> result;
    int completions = 0;
    coordinator.begin([&](std::optional<ScreenshotImage> image) {
        ++completions;
        result = std::move(image);
    });
    ASSERT_TRUE(coordinator.isActive());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator.overlayWindow()));

    // Frame a part of the document, 10 points in from the viewport's left and 20 from its top.
    ASSERT_TRUE(xdotool({ "mousemove", "210", "220", "mousedown", "1", "mousemove", "300", "400",
        "mousemove", "390", "620", "mouseup", "1" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.frameView()->hasFrame(); }));
    EXPECT_EQ(coordinator.frameView()->frameRect(), QRectF(210, 220, 180, 400));
    EXPECT_TRUE(coordinator.controller()->primaryButton()->isEnabled());
    ASSERT_TRUE(xdotool({ "key", "Return" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.isCapturing(); }));

    const quint32 overlay = coordinator.overlayWindow()->windowNumber();
    EXPECT_TRUE(X11Windows::hasProperty(
        X11Windows::qtConnection(), overlay, X11Windows::kNoCaptureProperty));
    ASSERT_TRUE(waitUntil([&] { return coordinator.stitcher().frameCount() == 1; }, 5000));

    // Each wheel turn scrolls the document under the frame; the overlay lets it through.
    const int wheelStep = 3 * area.verticalScrollBar()->singleStep();
    int scrolled = 0;
    for (int turn = 0; turn < 4; ++turn) {
        const int frames = coordinator.stitcher().frameCount();
        ASSERT_TRUE(xdotool({ "mousemove", "300", "400", "click", "5" }));
        ASSERT_TRUE(waitUntil([&] { return area.verticalScrollBar()->value() > scrolled; }));
        scrolled = area.verticalScrollBar()->value();
        ASSERT_TRUE(waitUntil([&] { return coordinator.stitcher().frameCount() > frames; }, 5000));
        // A pause: the same picture grabbed again adds nothing.
        const int asked = grabsAsked;
        ASSERT_TRUE(waitUntil([&] { return grabsAsked >= asked + 2; }, 5000));
        EXPECT_EQ(coordinator.stitcher().frameCount(), frames + 1);
    }
    EXPECT_EQ(scrolled, 4 * wheelStep);
    EXPECT_EQ(coordinator.controller()->countLabel()->text(), QStringLiteral("screens: 5"));

    clickAt(coordinator.controller()->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->backingScale, 1);
    EXPECT_FALSE(result->sourceRect);
    EXPECT_TRUE(sameRows(result->image, document.copy(10, 20, 180, 400 + scrolled)));
    EXPECT_FALSE(coordinator.isActive());
    EXPECT_FALSE(XServerTesting::isViewable(overlay));
}

TEST_F(ScrollingCaptureOnScreen, EscWhileFramingEndsWithNothing)
{
    int completions = 0;
    bool gotNothing = false;
    coordinator.begin([&](std::optional<ScreenshotImage> image) {
        ++completions;
        gotNothing = !image;
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator.overlayWindow()));
    ASSERT_TRUE(xdotool({ "mousemove", "210", "220", "mousedown", "1", "mousemove", "390", "620",
        "mouseup", "1" }));
    // The frame takes the arrow keys through its keyboard grab.
    ASSERT_TRUE(xdotool({ "key", "shift+Left" }));
    // Shift with an arrow key moves the frame by 10 points: its left edge goes from 210 to 200.
    EXPECT_TRUE(waitUntil([&] { return coordinator.frameView()->frameRect().left() == 200; }));
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_TRUE(gotNothing);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The overlay leaves the screen at Start; its border keeps the keyboard, so Esc still ends the
// capture while the wheel scrolls the content beneath.
TEST_F(ScrollingCaptureOnScreen, EscWhileCapturingEndsWithNothing)
{
    int completions = 0;
    bool gotNothing = false;
    coordinator.begin([&](std::optional<ScreenshotImage> image) {
        ++completions;
        gotNothing = !image;
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator.overlayWindow()));
    ASSERT_TRUE(xdotool({ "mousemove", "210", "220", "mousedown", "1", "mousemove", "390", "620",
        "mouseup", "1", "key", "Return" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.isCapturing(); }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.stitcher().frameCount() == 1; }, 5000));
    ASSERT_TRUE(xdotool({ "mousemove", "300", "400", "click", "5" }));
    ASSERT_TRUE(waitUntil([&] { return area.verticalScrollBar()->value() > 0; }));
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_TRUE(gotNothing);
    EXPECT_FALSE(coordinator.isActive());
}

// As in the selection's test: the notification Qt sends after reading a new mode, which this
// Xvfb cannot switch to.
TEST_F(ScrollingCaptureOnScreen, DisplayChangeEndsWithNothingWhileFramingOrCapturing)
{
    // Both passes use the same coordinator, so the second also shows that begin() works again
    // after a display change ended the first.
    for (bool capturing : { false, true }) {
        SCOPED_TRACE(capturing ? "capturing" : "framing");
        int completions = 0;
        bool gotNothing = false;
        coordinator.begin([&](std::optional<ScreenshotImage> image) {
            ++completions;
            gotNothing = !image;
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator.overlayWindow()));
        if (capturing) {
            ASSERT_TRUE(xdotool({ "mousemove", "210", "220", "mousedown", "1", "mousemove", "390",
                "620", "mouseup", "1", "key", "Return" }));
            ASSERT_TRUE(waitUntil([&] { return coordinator.isCapturing(); }));
        }
        QScreen *screen = QGuiApplication::primaryScreen();
        emit screen->geometryChanged(QRect(0, 0, 1600, 900));
        // Checked without waiting: the capture ends inside the emit, before it returns.
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(gotNothing);
        EXPECT_FALSE(coordinator.isActive());
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}
