#include "Quillet/Capture/WindowTeardownVerifier.h"
#include "Quillet/Platform/SessionCapabilities.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>

using WindowTeardownVerifier::waitUntilGone;

namespace {

// A window list that shows the given windows for the first `pollsListed` questions, then none.
struct ScriptedServer
{
    std::vector<quint32> windows;
    int pollsListed = 0;
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    WindowTeardownVerifier::WindowLister lister() const
    {
        return [windows = windows, pollsListed = pollsListed, asked = asked] {
            const int poll = (*asked)++;
            return poll < pollsListed ? windows : std::vector<quint32>();
        };
    }
};

} // namespace

TEST(WindowTeardownVerifier, NothingToWaitForOrNoTimeAnswersWithoutAsking)
{
    ScriptedServer server { { 7 }, 1000 };
    EXPECT_TRUE(waitUntilGone({}, 1.0, server.lister()).result());
    EXPECT_FALSE(waitUntilGone({ 7 }, 0, server.lister()).result());
    EXPECT_FALSE(waitUntilGone({ 7 }, -1, server.lister()).result());
    EXPECT_EQ(*server.asked, 0);
}

TEST(WindowTeardownVerifier, TrueOnceTheWindowsLeaveTheList)
{
    ScriptedServer server { { 5, 7, 9 }, 3 };
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitUntilGone({ 7, 42 }, 5.0, server.lister()).result());
    EXPECT_EQ(*server.asked, 4);
    // Three polls that still listed the window, 20 ms apart.
    EXPECT_GE(clock.elapsed(), 55);
}

TEST(WindowTeardownVerifier, OnlyTheGivenWindowsCount)
{
    ScriptedServer server { { 5, 9 }, 1000 };
    EXPECT_TRUE(waitUntilGone({ 7 }, 5.0, server.lister()).result());
    EXPECT_EQ(*server.asked, 1);
}

TEST(WindowTeardownVerifier, FalseWhenStillListedAtTheDeadline)
{
    ScriptedServer server { { 7 }, 1000000 };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitUntilGone({ 7 }, 0.2, server.lister()).result());
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GE(*server.asked, 5);
}

TEST(WindowTeardownVerifier, UnusableAnswerCountsAsAnEmptyList)
{
    EXPECT_TRUE(
        waitUntilGone({ 7 }, 1.0, [] { return std::optional<std::vector<quint32>>(); }).result());
}

TEST(WindowTeardownVerifier, WithoutAnXServerNothingIsListed)
{
    // The offscreen platform has no window server to ask.
    EXPECT_FALSE(WindowTeardownVerifier::onScreenWindows(nullptr));
    EXPECT_TRUE(waitUntilGone({ 7 }, 1.0).result());
}

namespace {

bool answered(const QFuture<bool> &future)
{
    // The Wayland check watches our windows on this thread: wait with the events running.
    return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
}

struct WaylandSession
{
    WaylandSession() { SessionCapabilities::setCurrentForTesting(SessionKind::wayland); }
    ~WaylandSession() { SessionCapabilities::setCurrentForTesting(std::nullopt); }
};

} // namespace

// On Wayland the windows to wait for are our own: a shown one keeps the answer false until the
// deadline, others do not count, and one hidden while the check runs is gone (at once here, with
// no compositor connection to make a round trip on).
TEST(WindowTeardownVerifierOnWayland, OwnWindowsCountWhileShown)
{
    WaylandSession session;
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const quint32 number = quint32(window.winId());
    const std::vector<quint32> shown = WindowTeardownVerifier::shownOwnWindows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), number), shown.end());

    EXPECT_TRUE(waitUntilGone({}, 1.0).result());
    EXPECT_FALSE(waitUntilGone({ number }, 0).result());

    QElapsedTimer clock;
    clock.start();
    const QFuture<bool> stillShown = waitUntilGone({ number }, 0.2);
    ASSERT_TRUE(answered(stillShown));
    EXPECT_FALSE(stillShown.result());
    EXPECT_GE(clock.elapsed(), 195);

    const QFuture<bool> another = waitUntilGone({ number + 1000 }, 1.0);
    ASSERT_TRUE(answered(another));
    EXPECT_TRUE(another.result());

    QTimer::singleShot(100, &window, [&] { window.hide(); });
    const QFuture<bool> hidden = waitUntilGone({ number }, 3.0);
    ASSERT_TRUE(answered(hidden));
    EXPECT_TRUE(hidden.result());
    EXPECT_FALSE(window.isVisible());
}
