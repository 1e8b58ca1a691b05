#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/TopBarView.h"

#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

// The top bar and the save options under real X pointer and key events from xdotool: a press
// held on Snap, and a name typed and left by a click elsewhere.

namespace {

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

const QStringList kPress { QStringLiteral("mousedown"), QStringLiteral("1") };
const QStringList kRelease { QStringLiteral("mouseup"), QStringLiteral("1") };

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
    const auto none = [] {};
    TopBarView bar({ [&] { ++snaps; }, none, none, none, none, none, none, none, none, none, none,
        none, [](QWidget *) {}, none, none });
    bar.setGeometry(100, 100, 1000, TopBarView::kHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    ASSERT_TRUE(xdotool(moveToCentre(bar.snapButton()) + kPress + kRelease));
    ASSERT_TRUE(waitUntil([&] { return snaps == 1; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QTest::qWait(600); // not a double-click
    ASSERT_TRUE(xdotool(moveToCentre(bar.snapButton()) + kPress
        + QStringList { QStringLiteral("sleep"), QStringLiteral("0.6") }));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
    ASSERT_TRUE(xdotool(kRelease));
    QTest::qWait(200);
    EXPECT_EQ(snaps, 1);
    // The menu stays for a pick after the release that ended the hold.
    EXPECT_NE(qobject_cast<QMenu *>(QApplication::activePopupWidget()), nullptr);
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
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("  Trip notes "); }));
    EXPECT_TRUE(names.isEmpty());

    ASSERT_TRUE(
        xdotool(moveTo(&window, QPoint(20, 180)) + QStringList { QStringLiteral("click"), "1" }));
    ASSERT_TRUE(waitUntil([&] { return !popover.isShown(); }));
    EXPECT_EQ(names, QStringList { "Trip notes" });
    EXPECT_EQ(popover.currentFilename(), QStringLiteral("Trip notes"));
}
