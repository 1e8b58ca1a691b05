/*
 * Exercises the popover host at two levels. Sizing and placement are checked as plain arithmetic
 * through static functions, with tables of inputs and expected rectangles. The live behaviour is
 * checked with real windows: a Stage supplies the parent window, the anchors and a focusable
 * widget, a host shows content beside an anchor, and the tests read back the frame, the content
 * and the close callback. Closing by click and by Escape, replacement, hand-over between hosts and
 * destruction while open are covered. The two-screen case starts the test program again as a child
 * process.
 */
#include "Quillet/App/ToolOptionsPopover.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Content that asks for a fixed size.
class FixedContent : public QWidget
{
public:
    explicit FixedContent(QSize hint)
        : m_hint(hint)
    { }
    // The hint is the sole size wish of this widget, since it has no layout, so a test can set the
    // frame size exactly through it.
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// A window with two anchors and a focusable stand-in for the canvas.
struct Stage
{
    Stage()
    {
        // Child positions below are relative to this window. The first anchor sits at 100 and the
        // second at 300 from the top, so popovers for the two land in different places.
        window.setGeometry(200, 200, 500, 400);
        canvas = new QLineEdit(&window);
        canvas->setGeometry(100, 20, 300, 300);
        first = new QPushButton(QStringLiteral("1"), &window);
        first->setGeometry(10, 100, 34, 34);
        // Without a focus policy the anchors cannot take the focus from the canvas, which the
        // focus checks compare against.
        first->setFocusPolicy(Qt::NoFocus);
        second = new QPushButton(QStringLiteral("2"), &window);
        second->setGeometry(10, 300, 34, 34);
        second->setFocusPolicy(Qt::NoFocus);
        window.show();
        window.activateWindow();
        // An EXPECT rather than an ASSERT, because ASSERT macros return from the function and
        // cannot be used in a constructor. The wait comes before setFocus, as a widget gains the
        // real keyboard focus only in an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        canvas->setFocus();
    }
    // A child's geometry is relative to its parent, while the popover frame is placed in global
    // coordinates. Both have to be in the same system before they can be compared.
    QRect globalRect(const QWidget *widget) const
    {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }

    QWidget window;
    QLineEdit *canvas = nullptr;
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
};

} // namespace

TEST(ToolOptionsPopover, SizeFollowsTheHintWithAFallbackWhenItAsksForNothing)
{
    // The fallback of 200 by 120 applies only when neither dimension is positive. One usable
    // dimension is enough to keep the hint as it stands, so 150 by 0 remains 150 by 0.
    const struct
    {
        QSize hint;
        QSize expected;
    } cases[] = {
        { QSize(240, 180), QSize(240, 180) },
        { QSize(0, 0), QSize(200, 120) },
        // The hint of a widget without a layout.
        { QSize(-1, -1), QSize(200, 120) },
        { QSize(150, 0), QSize(150, 0) },
        { QSize(0, 80), QSize(0, 80) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolOptionsPopover::contentSize(c.hint), c.expected)
            << c.hint.width() << "x" << c.hint.height();

    Stage stage;
    ToolOptionsPopover host(&stage.window);
    // A bare QWidget without a layout reports an invalid hint of -1 by -1, so this reaches the
    // fallback through the live path.
    host.show(stage.first, RectEdge::maxX, new QWidget);
    EXPECT_EQ(host.frame()->size(), QSize(200, 120));
    host.show(stage.first, RectEdge::maxX, new FixedContent(QSize(240, 96)));
    EXPECT_EQ(host.frame()->size(), QSize(240, 96));
    EXPECT_EQ(host.content()->geometry(), QRect(0, 0, 240, 96));
    // A fixed width wins over a narrower hint, as the content's own limit.
    auto *fixedWidth = new FixedContent(QSize(150, 96));
    // Sets both the minimum and the maximum width to 172. The hinted width of 150 is raised to
    // that limit, while the height of 96 is left alone.
    fixedWidth->setFixedWidth(172);
    host.show(stage.first, RectEdge::maxX, fixedWidth);
    EXPECT_EQ(host.frame()->size(), QSize(172, 96));
}

TEST(ToolOptionsPopover, PlacementPrefersItsEdgeAndFlipsAtTheScreensEdge)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    // Taken from the class, so the expected points follow a change of the gap without edits to the
    // table.
    const int gap = ToolOptionsPopover::kAnchorGap;
    const struct
    {
        const char *name;
        QRect anchor;
        // The edge names count y upwards although Qt's y grows downwards: maxY means above the
        // anchor and minY below it.
        RectEdge edge;
        QRect screen;
        // The first case has an anchor from x 10 to 44, so the popover starts at 44 plus the gap.
        // Its vertical centre is 300 + 17 = 317, less half of the height 100, which gives 267.
        // When centring leaves the screen the result is clamped: 5 + 17 - 50 = -28 becomes 0, and
        // 960 + 15 - 100 = 875 becomes 800, the last x where 200 still fits in 1000. In the final
        // case neither side has room, so x is held at 300 - 200 = 100 and the popover overlaps its
        // anchor.
        QPoint expected;
    } cases[] = {
        { "right of the anchor, centred on it", QRect(10, 300, 34, 34), RectEdge::maxX, screen,
            QPoint(44 + gap, 267) },
        { "no room on the right: on the left", QRect(900, 300, 34, 34), RectEdge::maxX, screen,
            QPoint(900 - gap - 200, 267) },
        { "left of the anchor", QRect(500, 300, 34, 34), RectEdge::minX, screen,
            QPoint(500 - gap - 200, 267) },
        { "no room on the left: on the right", QRect(20, 300, 34, 34), RectEdge::minX, screen,
            QPoint(54 + gap, 267) },
        { "maxY opens above", QRect(400, 500, 40, 20), RectEdge::maxY, screen,
            QPoint(320, 500 - gap - 100) },
        { "no room above: below", QRect(400, 30, 40, 20), RectEdge::maxY, screen,
            QPoint(320, 50 + gap) },
        { "minY opens below", QRect(400, 300, 40, 20), RectEdge::minY, screen,
            QPoint(320, 320 + gap) },
        { "no room below: above", QRect(400, 750, 40, 20), RectEdge::minY, screen,
            QPoint(320, 750 - gap - 100) },
        { "centring past the top is pulled onto the screen", QRect(10, 5, 34, 34), RectEdge::maxX,
            screen, QPoint(44 + gap, 0) },
        { "centring past the side is pulled onto the screen", QRect(960, 500, 30, 20),
            RectEdge::maxY, screen, QPoint(800, 500 - gap - 100) },
        { "on a second screen it stays on that screen", QRect(1010, 100, 34, 34), RectEdge::minX,
            QRect(1000, 0, 800, 600), QPoint(1044 + gap, 67) },
        { "no room on either side: held on the screen", QRect(50, 300, 100, 34), RectEdge::maxX,
            QRect(0, 0, 300, 800), QPoint(100, 267) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = ToolOptionsPopover::placement(c.anchor, size, c.edge, c.screen);
        EXPECT_EQ(placed.topLeft(), c.expected);
        // Flipping and clamping may move the popover but must not shrink it.
        EXPECT_EQ(placed.size(), size);
        EXPECT_TRUE(c.screen.contains(placed));
    }
}

TEST(ToolOptionsPopover, ShowsBesideItsAnchorOnThePreferredEdge)
{
    Stage stage;
    ToolOptionsPopover host(&stage.window);
    EXPECT_FALSE(host.isShown());

    host.show(stage.second, RectEdge::maxY, new FixedContent(QSize(120, 60)));
    ASSERT_TRUE(host.isShown());
    const QRect anchor = stage.globalRect(stage.second);
    QRect placed = host.frame()->geometry();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so 1 is added to get
    // the edge that the gap is measured from. The same holds for right() below.
    EXPECT_EQ(placed.bottom() + 1 + ToolOptionsPopover::kAnchorGap, anchor.top());

    host.show(stage.first, RectEdge::maxX, new FixedContent(QSize(120, 60)));
    placed = host.frame()->geometry();
    const QRect firstAnchor = stage.globalRect(stage.first);
    EXPECT_EQ(placed.left(), firstAnchor.right() + 1 + ToolOptionsPopover::kAnchorGap);
    // QRect::center() rounds, but here both sides round alike. For an anchor top t and height 34
    // the centre is t + 16; a popover of height 60 starts at t - 13, and its centre is t + 16 too.
    EXPECT_EQ(placed.center().y(), firstAnchor.center().y());
}

TEST(ToolOptionsPopover, ASecondShowReplacesTheContentAndAnotherHostsPopoverCloses)
{
    Stage stage;
    ToolOptionsPopover host(&stage.window);
    ToolOptionsPopover other(&stage.window);
    // A QPointer turns null when its widget is destroyed, so deletion can be tested without
    // touching a dangling pointer.
    QPointer<QWidget> firstContent = new QLabel(QStringLiteral("first"));
    host.show(stage.first, RectEdge::maxX, firstContent);
    const QRect atFirst = host.frame()->geometry();

    QPointer<QWidget> secondContent = new FixedContent(QSize(90, 40));
    host.show(stage.second, RectEdge::maxX, secondContent);
    // Deletions requested with deleteLater() wait for the event loop, which the test body does not
    // return to. Sending them here makes the replaced content disappear before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstContent.isNull());
    ASSERT_FALSE(secondContent.isNull());
    EXPECT_EQ(host.content(), secondContent.data());
    EXPECT_TRUE(host.isShown());
    EXPECT_NE(host.frame()->geometry().topLeft(), atFirst.topLeft());
    EXPECT_EQ(host.frame()->size(), QSize(90, 40));

    int closes = 0;
    // Set after the second show, so the count holds only the close that the other host causes.
    host.onClosed = [&] { ++closes; };
    // Two hosts do not stay open together: showing one closes the other's popover, and the closed
    // host still gets its callback, once.
    other.show(stage.first, RectEdge::maxX, new QLabel(QStringLiteral("other")));
    EXPECT_FALSE(host.isShown());
    EXPECT_TRUE(other.isShown());
    EXPECT_EQ(closes, 1);
    // Closing keeps the content until the next show.
    EXPECT_EQ(host.content(), secondContent.data());
    other.close();
    EXPECT_FALSE(other.isShown());
}

TEST(ToolOptionsPopover, ClosesOnAnOutsideClickAndOnEscapeAndReturnsTheFocus)
{
    Stage stage;
    ToolOptionsPopover host(&stage.window);
    host.setFocusReturnTarget(stage.canvas);
    int closes = 0;
    host.onClosed = [&] { ++closes; };

    // A click inside the popover leaves it open.
    auto *button = new QPushButton(QStringLiteral("inside"));
    host.show(stage.first, RectEdge::maxX, button);
    ASSERT_TRUE(host.isShown());
    QTest::mouseClick(host.frame(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(host.isShown());

    // Through the window system, as a real click arrives, so the popup sees it first.
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(480, 380));
    // The click at 480, 380 lies outside the canvas, which ends at 400, 320, and outside both
    // anchors. No child takes the focus from that click itself, so the focus found on the canvas
    // is the host's doing.
    EXPECT_FALSE(host.isShown());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stage.window.focusWidget(), stage.canvas);

    host.show(stage.first, RectEdge::maxX, new FixedContent(QSize(100, 50)));
    ASSERT_TRUE(host.isShown());
    QTest::keyClick(host.frame(), Qt::Key_Escape);
    EXPECT_FALSE(host.isShown());
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(stage.window.focusWidget(), stage.canvas);
    // focusWidget() above names the window's focus child even while the window is inactive.
    // hasFocus() also needs the window to be active again, which can take the window system a
    // moment after the popup closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.canvas->hasFocus(); }, 2000));
}

// Two screens exist only in a child run of this test on the offscreen platform's screen list.
TEST(ToolOptionsPopover, StaysOnTheScreenOfItsAnchor)
{
    // The variable marks the child run. Without it the child would take the parent's branch and
    // start yet another child.
    if (qEnvironmentVariableIsSet("QUILLET_POPOVER_TWO_SCREENS")) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        // Picks the right screen by its position, so the order of the screen list does not matter.
        QScreen *right = screens.at(0)->geometry().x() > 0 ? screens.at(0) : screens.at(1);
        QWidget window;
        window.setScreen(right);
        // Near the right screen's left edge, so a popover to the left would land on the other.
        window.setGeometry(right->geometry().x() + 5, 100, 200, 200);
        auto *anchor = new QPushButton(&window);
        anchor->setGeometry(5, 50, 34, 34);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ToolOptionsPopover host(&window);
        // The anchor's left edge is at 1000 + 5 + 5 = 1010. A popover 150 wide on the preferred
        // left side would start below 1000, on the other screen, so it has to flip to the right.
        host.show(anchor, RectEdge::minX, new FixedContent(QSize(150, 80)));
        const QRect placed = host.frame()->geometry();
        EXPECT_TRUE(right->geometry().contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        EXPECT_EQ(
            placed.left(), anchor->mapToGlobal(QPoint(34, 0)).x() + ToolOptionsPopover::kAnchorGap);
        EXPECT_EQ(host.frame()->screen(), right);
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The screens meet at x 1000, and a ratio of 1 keeps window coordinates equal to screen
    // pixels.
    config.write(R"({"screens":[
        {"name":"left","x":0,"y":0,"width":1000,"height":800,"logicalDpi":96,"dpr":1},
        {"name":"right","x":1000,"y":0,"width":800,"height":600,"logicalDpi":96,"dpr":1}]})");
    // Closing writes out the buffered text, which the child must find complete when it starts.
    config.close();

    QProcess child;
    // Starts from the parent's environment, so the child keeps settings such as library paths and
    // differs only in the two values inserted below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral("offscreen:configfile=") + config.fileName());
    environment.insert(QStringLiteral("QUILLET_POPOVER_TWO_SCREENS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ToolOptionsPopover.StaysOnTheScreenOfItsAnchor") });
    // If the wait runs out, the test returns and the QProcess destructor kills the child.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a filter that matches no test also ends with 0. The
    // summary line proves that the test really ran, so the filter has to follow any renaming of
    // this test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(ToolOptionsPopover, AHostGoneWhileOpenLeavesNothingBehind)
{
    Stage stage;
    QPointer<QWidget> content = new QLabel(QStringLiteral("gone"));
    // Declared outside the inner scope, so the callback has a live counter even while the host is
    // being destroyed.
    int closes = 0;
    {
        ToolOptionsPopover doomed(&stage.window);
        doomed.onClosed = [&] { ++closes; };
        doomed.show(stage.first, RectEdge::maxX, content);
        ASSERT_TRUE(doomed.isShown());
    }
    // The host owns the content it shows and takes it along. Destruction is not reported as a
    // close, so an owner's callback does not run while the host is being torn down.
    EXPECT_TRUE(content.isNull());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The next host's show finds no stale popover to close.
    ToolOptionsPopover next(&stage.window);
    next.show(stage.second, RectEdge::maxY, new QLabel(QStringLiteral("next")));
    EXPECT_TRUE(next.isShown());
    next.close();
}
