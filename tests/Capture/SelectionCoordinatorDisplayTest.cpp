#include "Quillet/Capture/RegionOverlayView.h"
#include "Quillet/Capture/RegionSelectorWindow.h"
#include "Quillet/Capture/SelectionCoordinator.h"

#include "Support/PixelAssertions.h"
#include "Support/XServerTesting.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMutex>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

// The region selection on the real X server: override-redirect overlays, the keyboard and pointer
// grabs, xdotool's pointer and keys, and the screen as another client reads it.

namespace {

const QColor background(200, 180, 160);
const QColor dimmedBackground(90, 81, 72);

QMutex messagesLock;
QStringList messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&messagesLock);
    messages.append(message);
}

class SelectionOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(XServerTesting::setRootColor(background.name()));
        {
            QMutexLocker locker(&messagesLock);
            messages.clear();
        }
        previousHandler = qInstallMessageHandler(collect);
        // Another window, to type into once the selection is over.
        other.setGeometry(1500, 900, 300, 60);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    }

    void TearDown() override
    {
        coordinator.cancel();
        qInstallMessageHandler(previousHandler);
        XServerTesting::setRootColor(QStringLiteral("black"));
    }

    void begin()
    {
        coordinator.begin([this](std::optional<SelectionCoordinator::SelectionResult> r) {
            ++completions;
            result = r;
        });
    }

    bool overlaysShown()
    {
        const QList<RegionSelectorWindow *> windows = coordinator.windows();
        return !windows.isEmpty() && QTest::qWaitForWindowExposed(windows.first());
    }

    static bool logged(const QString &line)
    {
        QMutexLocker locker(&messagesLock);
        return messages.contains(line);
    }

    // Nothing of the selection holds the input: keys typed at another window arrive there.
    void expectInputReleased()
    {
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        other.clear();
        ASSERT_TRUE(xdotool({ "windowfocus", QString::number(other.winId()) }));
        ASSERT_TRUE(waitUntil([&] { return other.hasFocus(); }));
        ASSERT_TRUE(xdotool({ "type", "ok" }));
        EXPECT_TRUE(waitUntil([&] { return other.text() == QLatin1String("ok"); }))
            << other.text().toStdString();
    }

    SelectionCoordinator coordinator;
    int completions = 0;
    std::optional<SelectionCoordinator::SelectionResult> result;
    QLineEdit other;
    QtMessageHandler previousHandler = nullptr;
};

bool finished(const QFuture<bool> &future)
{
    return waitUntil([&] { return future.isFinished(); }, 5000);
}

} // namespace

TEST_F(SelectionOnScreen, DraggedRegionIsReportedAndTheOverlaysAreGoneBeforeTheNextGrab)
{
    begin();
    ASSERT_TRUE(overlaysShown());
    const quint32 overlay = coordinator.overlayWindowNumbers().front();
    EXPECT_TRUE(XServerTesting::isOverrideRedirect(overlay));
    EXPECT_TRUE(XServerTesting::isViewable(overlay));
    // The overlay shows the screen as it was, dimmed: another client reading the screen sees it.
    EXPECT_TRUE(waitUntil([&] {
        return pixelNear(
            XServerTesting::grabRoot(QRect(500, 500, 1, 1)), QPoint(0, 0), dimmedBackground, 3);
    }));

    ASSERT_TRUE(xdotool({ "mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "150",
        "mousemove", "300", "250", "mouseup", "1" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    ASSERT_TRUE(result);
    // y counts up from the bottom of the 1080-point screen.
    EXPECT_EQ(result->globalRect, QRectF(100, 830, 200, 150));
    EXPECT_EQ(result->screen, QGuiApplication::primaryScreen());

    const QFuture<bool> gone = coordinator.verifyOverlaysGone(1.0);
    ASSERT_TRUE(finished(gone));
    EXPECT_TRUE(gone.result());
    // Right after: no dim left anywhere on the screen.
    const QImage screen = XServerTesting::grabRoot(QRect(0, 0, 1400, 800));
    ASSERT_FALSE(screen.isNull());
    for (int y = 0; y < screen.height(); y += 37) {
        for (int x = 0; x < screen.width(); x += 41)
            ASSERT_TRUE(pixelNear(screen, QPoint(x, y), background, 2));
    }
    EXPECT_FALSE(XServerTesting::isViewable(overlay));
    expectInputReleased();
    EXPECT_EQ(completions, 1);
}

TEST_F(SelectionOnScreen, EscCancelsAndReleasesTheInput)
{
    begin();
    ASSERT_TRUE(overlaysShown());
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_FALSE(result);
    expectInputReleased();
}

TEST_F(SelectionOnScreen, ClickCancelsAndReleasesTheInput)
{
    begin();
    ASSERT_TRUE(overlaysShown());
    ASSERT_TRUE(xdotool({ "mousemove", "400", "400", "click", "1" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_FALSE(result);
    expectInputReleased();
}

TEST_F(SelectionOnScreen, FailedGrabEndsTheSelectionAtOnceAndHoldsNothing)
{
    {
        XServerTesting::ForeignKeyboardGrab foreign;
        ASSERT_TRUE(foreign.held());
        begin();
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(result);
        EXPECT_TRUE(coordinator.windows().isEmpty());
        EXPECT_TRUE(
            logged(QStringLiteral("selection: keyboard or pointer grab failed — cancelling")));
    }
    expectInputReleased();
}

TEST_F(SelectionOnScreen, OverlaysStillShownAtTheDeadlineAreReported)
{
    begin();
    ASSERT_TRUE(overlaysShown());
    const QFuture<bool> gone = coordinator.verifyOverlaysGone(0.2);
    ASSERT_TRUE(finished(gone));
    EXPECT_FALSE(gone.result());
    EXPECT_TRUE(logged(QStringLiteral("selection: overlay teardown verification TIMED OUT")));
    coordinator.cancel();
    EXPECT_EQ(completions, 1);
}

// This Xvfb's RandR refuses new modes (xrandr --newmode and --addmode fail), so the test gives
// the screen the notification Qt sends after it has read a new mode from the server.
TEST_F(SelectionOnScreen, DisplayChangeCancelsAndReleasesTheInput)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    begin();
    ASSERT_TRUE(overlaysShown());
    emit screen->geometryChanged(QRect(0, 0, 1600, 900));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged(QStringLiteral("selection: display configuration changed — cancelling")));
    EXPECT_TRUE(coordinator.windows().isEmpty());
    expectInputReleased();

    // Displays added or removed end it the same way.
    begin();
    ASSERT_TRUE(overlaysShown());
    emit qGuiApp->screenAdded(screen);
    EXPECT_EQ(completions, 2);
    begin();
    ASSERT_TRUE(overlaysShown());
    emit qGuiApp->screenRemoved(screen);
    EXPECT_EQ(completions, 3);
    EXPECT_FALSE(coordinator.isSelecting());
}
