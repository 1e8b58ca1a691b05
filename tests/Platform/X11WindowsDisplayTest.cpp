/*
 * Puts two real windows on an X11 display and checks how X11Windows lists, orders and marks them.
 * The fixture shows a lower and an upper window before each test and takes the stacking list off
 * the root window afterwards, so one test's list does not reach the next. One test relies on the
 * server's own stacking and the capture mark, the other publishes a window manager's properties
 * itself. Both talk to the server over Qt's own connection.
 */
#include "Support/XdotoolDriver.h"

#include "Quillet/Platform/X11Windows.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class PlainWindow : public QRasterWindow
{
public:
    explicit PlainWindow(const QRect &geometry)
    {
        // Bypassing the window manager makes the window override-redirect, so no manager moves,
        // frames or restacks it and the tests can expect these exact rectangles.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(geometry);
    }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 is only_if_exists: an unknown name is created rather than refused. The reply is
    // allocated by xcb and freed here; a failed request gives atom 0.
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The result points into `windows`, so it lives no longer than that vector; it is null when the id
// is not listed.
const X11Windows::WindowInfo *find(const std::vector<X11Windows::WindowInfo> &windows, uint32_t id)
{
    const auto it = std::find_if(windows.begin(), windows.end(),
        [id](const X11Windows::WindowInfo &w) { return w.id == id; });
    return it == windows.end() ? nullptr : &*it;
}

class X11WindowsDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_connection, nullptr);
        m_lower.show();
        m_upper.show();
        ASSERT_TRUE(waitUntil([this] { return m_lower.isExposed() && m_upper.isExposed(); }));
    }
    void TearDown() override
    {
        xcb_delete_property(m_connection, rootWindow(m_connection),
            atom(m_connection, "_NET_CLIENT_LIST_STACKING"));
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = X11Windows::qtConnection();
    PlainWindow m_lower { QRect(100, 100, 200, 150) };
    PlainWindow m_upper { QRect(250, 180, 120, 90) };
};

} // namespace

TEST_F(X11WindowsDisplayTest, WithoutAStackingListTheRootsViewableChildrenAreListedBottomFirst)
{
    ASSERT_TRUE(X11Windows::setExcludedFromCapture(&m_upper));
    QTest::qWait(50);
    const auto windows = X11Windows::stackedWindows(m_connection, rootWindow(m_connection));
    const auto *lower = find(windows, uint32_t(m_lower.winId()));
    const auto *upper = find(windows, uint32_t(m_upper.winId()));
    ASSERT_TRUE(lower && upper);
    // Both pointers lie in one vector, so the smaller address is the earlier entry, the one
    // further down the stack.
    EXPECT_LT(lower, upper);
    EXPECT_EQ(lower->geometry, QRect(100, 100, 200, 150));
    EXPECT_FALSE(lower->excludedFromCapture);
    EXPECT_TRUE(upper->excludedFromCapture);
    EXPECT_EQ(upper->topLevel, upper->id);

    m_upper.hide();
    QTest::qWait(100);
    EXPECT_FALSE(find(X11Windows::stackedWindows(m_connection, rootWindow(m_connection)),
        uint32_t(m_upper.winId())));

    ASSERT_TRUE(X11Windows::setExcludedFromCapture(&m_upper, false));
    EXPECT_FALSE(X11Windows::hasProperty(
        m_connection, uint32_t(m_upper.winId()), X11Windows::kNoCaptureProperty));
}

TEST_F(X11WindowsDisplayTest, AWindowManagersStackingListDecidesOrderAndFramesWiden)
{
    // What a window manager would publish: its order (here the reverse of the real one) and the
    // frame it drew around one client.
    const xcb_window_t root = rootWindow(m_connection);
    const uint32_t order[] = { uint32_t(m_upper.winId()), uint32_t(m_lower.winId()) };
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root,
        atom(m_connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 2, order);
    const uint32_t extents[] = { 4, 6, 20, 8 }; // left, right, top, bottom
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, xcb_window_t(m_lower.winId()),
        atom(m_connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
    xcb_flush(m_connection);
    QTest::qWait(50);

    const auto windows = X11Windows::stackedWindows(m_connection, root);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, order[0]);
    EXPECT_EQ(windows[1].id, order[1]);
    // The client's 200 x 150 at (100, 100) grows by the extents: x is 100 - 4, y is 100 - 20,
    // width 200 + 4 + 6, height 150 + 20 + 8.
    EXPECT_EQ(windows[1].geometry, QRect(96, 80, 210, 178));
    EXPECT_EQ(windows[0].geometry, QRect(250, 180, 120, 90));
}
