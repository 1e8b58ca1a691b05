/*
 * Each test shows one control, points at it in screen coordinates and then polls for the result,
 * because xdotool acts from outside the process and its events arrive later. Commands are lists of
 * xdotool words joined with +, so a single call can move, press and wait in order. Where nothing
 * should happen there is nothing to poll for, so the test waits a fixed time and then checks that
 * the state is unchanged. Menus are found through the application's active popup, the colour
 * dialog through the panel its wells share.
 */
#include "Quillet/App/ColorOptionsView.h"
#include "Quillet/App/ColorWell.h"
#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/App/TopBarView.h"

#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QColorDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// The chrome under real X pointer and key events from xdotool: a press held on Snap, a name typed
// and left by a click elsewhere, and the colour dialog used from inside a popover.

namespace {

// xdotool moves the pointer in screen coordinates, so the widget has to be shown and in place
// before this is called.
QStringList moveTo(const QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return { QStringLiteral("mousemove"), QString::number(global.x()),
        QString::number(global.y()) };
}

QStringList moveToCentre(const QWidget *widget)
{
    return moveTo(widget, widget->rect().center());
}

// Kept apart from the release, so a test can leave the button down between two calls.
const QStringList kPress { QStringLiteral("mousedown"), QStringLiteral("1") };
const QStringList kRelease { QStringLiteral("mouseup"), QStringLiteral("1") };

// Popups can be stacked, so this closes the top one until none is left. One left open would take
// the input meant for the next test.
void closePopups()
{
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

TEST(ChromeOnScreen, AHeldSnapOpensTheMenuAndAQuickOneSnaps)
{
    TemporaryDefaults defaults;
    int snaps = 0;
    int pastes = 0;
    const auto none = [] {};
    // The callbacks are told apart by position alone: the first is Snap and the ninth is paste.
    // The others do nothing.
    TopBarView bar({ [&] { ++snaps; }, none, none, none, none, none, none, none, [&] { ++pastes; },
        none, none, none, [](QWidget *) {}, none, none });
    bar.setGeometry(100, 100, 1000, TopBarView::kHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    ASSERT_TRUE(xdotool(moveToCentre(bar.snapButton()) + kPress + kRelease));
    ASSERT_TRUE(waitUntil([&] { return snaps == 1; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QTest::qWait(600); // not a double-click
    // The sleep is a step of the xdotool command, so the button is still down when the menu is
    // looked for.
    ASSERT_TRUE(xdotool(moveToCentre(bar.snapButton()) + kPress
        + QStringList { QStringLiteral("sleep"), QStringLiteral("0.6") }));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
    ASSERT_TRUE(xdotool(kRelease));
    // Gives a second snap time to arrive; the count must stay at 1 because the hold opened the
    // menu instead.
    QTest::qWait(200);
    EXPECT_EQ(snaps, 1);
    // The menu stays for a pick after the release that ended the hold, and takes its own keys.
    EXPECT_NE(qobject_cast<QMenu *>(QApplication::activePopupWidget()), nullptr);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+v") }));
    ASSERT_TRUE(waitUntil([&] { return pastes == 1; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(snaps, 1);
    closePopups();
}

TEST(ChromeOnScreen, ANameTypedIntoTheSaveOptionsSurvivesAClickElsewhere)
{
    QStringList names;
    SaveOptionsPopover popover([&](const QString &name) { names << name; }, {}, {});
    QWidget window;
    window.setGeometry(100, 300, 500, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    popover.show(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.popover()));

    QLineEdit *field = popover.filenameField();
    ASSERT_TRUE(xdotool(moveToCentre(field) + QStringList { QStringLiteral("click"), "1" }
        + QStringList { QStringLiteral("key"), QStringLiteral("ctrl+a"),
            QStringLiteral("BackSpace") }
        + QStringList { QStringLiteral("type"), QStringLiteral("  Trip notes ") }));
    // The field keeps the outer spaces while it is being edited, and no name has been reported
    // yet.
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("  Trip notes "); }));
    EXPECT_TRUE(names.isEmpty());

    ASSERT_TRUE(
        xdotool(moveTo(&window, QPoint(20, 180)) + QStringList { QStringLiteral("click"), "1" }));
    ASSERT_TRUE(waitUntil([&] { return !popover.isShown(); }));
    // Closing the popover is what reports the name: once, and with the outer spaces removed.
    EXPECT_EQ(names, QStringList { "Trip notes" });
    EXPECT_EQ(popover.currentFilename(), QStringLiteral("Trip notes"));
}

TEST(ChromeOnScreen, AClickInTheColourDialogKeepsTheColourPopoverOpen)
{
    QWidget window;
    window.setGeometry(100, 300, 500, 300);
    auto *anchor = new QPushButton(QStringLiteral("•"), &window);
    anchor->setGeometry(20, 20, 24, 24);
    ToolOptionsPopover host(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<RgbaF> picks;
    auto *view = new ColorOptionsView({ 0, 0, 0, 1 }, [&](const RgbaF &c) { picks.push_back(c); });
    host.show(anchor, RectEdge::maxX, view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.frame()));

    ASSERT_TRUE(xdotool(moveToCentre(view->customWell()) + QStringList { "click", "1" }));
    // Polled while the dialog may not exist yet, so the pointer is tested before it is used.
    ASSERT_TRUE(waitUntil([] { return ColorWell::panel() && ColorWell::panel()->isVisible(); }));
    QColorDialog *panel = ColorWell::panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // A click on the dialog's own background, away from its controls.
    ASSERT_TRUE(xdotool(moveTo(panel, QPoint(panel->width() - 3, panel->height() - 3))
        + QStringList { "click", "1" }));
    // A popover that closed on this click might do so a little later, so the check waits.
    QTest::qWait(200);
    EXPECT_TRUE(host.isShown());
    EXPECT_TRUE(view->customWell()->isActive());
    // Stands for a pick in the dialog and shows that the well still listens to it.
    panel->setCurrentColor(QColor(0, 128, 255));
    EXPECT_FALSE(picks.empty());

    // One click outside both closes them, and the dialog reports no more.
    const QPoint outside(1900, 1060);
    // X keeps the pointer on the screen, so this point is reached only on a display larger than
    // 1900 by 1060.
    ASSERT_FALSE(panel->geometry().contains(outside));
    ASSERT_FALSE(host.frame()->geometry().contains(outside));
    ASSERT_TRUE(xdotool(
        { "mousemove", QString::number(outside.x()), QString::number(outside.y()), "click", "1" }));
    ASSERT_TRUE(waitUntil([&] { return !host.isShown(); }));
    // Counted after the closing, so only reports from the change below could raise it. The panel
    // may be gone by then, hence the test for null.
    const size_t before = picks.size();
    if (ColorWell::panel())
        ColorWell::panel()->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(picks.size(), before);
}
