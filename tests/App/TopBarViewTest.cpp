/*
 * Drives a real, shown `TopBarView` with simulated mouse and key events and checks what comes out:
 * geometry, callback calls, click log lines, menu contents, colours and tooltips. `BarFixture`
 * hands the bar callbacks that append a name to `fired`, so a test reads the path from a control
 * to its callback as a list of strings. Menu tests click the chevron or hold Snap, then poll for
 * the popup with `openPopupMenu`, because the click helper does not hand back a menu. Menu
 * callbacks arrive on a later turn of the event loop, so they are waited for, while button
 * callbacks are checked straight after the click. Tests that open the menu create a
 * `TemporaryDefaults` before the bar, since the timed entry's title depends on a stored delay.
 */
#include "Quillet/App/TopBarView.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Support/CategoryLog.h"
#include "Support/TemporaryDefaults.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A shown bar whose callbacks write their names into `fired`.
struct BarFixture
{
    // Names in call order. Tests compare the whole list, so a missing, repeated or extra callback
    // fails alike. Declared before `bar`, so it is built earlier and destroyed later than the bar
    // whose callbacks write to it.
    QStringList fired;
    // The widget last passed to `onShowSaveOptions`; null until that callback has run.
    QWidget *anchor = nullptr;
    // Initialised last: `callbacks()` runs while the fixture is still under construction, and its
    // closures touch only the two members above. They hold `this`, so a fixture has to stay where
    // it was built.
    TopBarView bar { callbacks() };

    // Waits until the window is exposed, so later clicks and grabs meet a bar that is on screen.
    // The check is an EXPECT because the ASSERT macros return from the function and do not compile
    // in a constructor.
    BarFixture(int width = 1000)
    {
        bar.resize(width, TopBarView::kHeight);
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }

    TopBarView::Callbacks callbacks()
    {
        // The returned closure keeps the `name` pointer, not a copy of the text, so it must be
        // given string literals or other storage that outlives the bar.
        const auto record = [this](const char *name) {
            return [this, name] { fired << QString::fromLatin1(name); };
        };
        // Designated initialisers have to follow the declaration order of the members in
        // `Callbacks`; a new callback belongs at the matching place here.
        return {
            .onSnap = record("snap"),
            .onWindowCapture = record("window"),
            .onFullScreen = record("fullScreen"),
            .onTimedSnap = record("timed"),
            .onScrollingCapture = record("scrolling"),
            .onOpenImage = record("openImage"),
            .onOpenPDF = record("openPDF"),
            .onBlank = record("blank"),
            .onPaste = record("paste"),
            .onUndo = record("undo"),
            .onRedo = record("redo"),
            .onSave = record("save"),
            .onShowSaveOptions =
                [this](QWidget *at) {
                    // Records the call like the others and also keeps the widget, which a name
                    // alone could not verify.
                    fired << QStringLiteral("saveOptions");
                    anchor = at;
                },
            .onCopy = record("copy"),
            .onClear = record("clear"),
            .onSettings = record("settings"),
            .onQuit = record("quit"),
        };
    }
};

// Runs the event loop until a `QMenu` is the active popup or `timeout` milliseconds have passed.
// Returns null on timeout, so callers assert on the result before using it.
QMenu *openPopupMenu(int timeout = 2000)
{
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // The cast gives null both when there is no popup and when the popup is not a `QMenu`;
            // in either case the wait goes on.
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        timeout);
    return menu;
}

// Closes popups one after another, since closing the top one can make another the active popup.
// Tests call it between cases so that the next `openPopupMenu` cannot pick up the previous menu.
void closePopups()
{
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// Separators become "---" instead of being dropped, so a position in the result is also the index
// into `menu->actions()`.
QStringList titles(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

// Presses and releases at the widget's centre, in its own coordinates. A disabled button ignores
// the click, which the undo test relies on.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// The container is centred and the other buttons hang from the right edge. At width 1000 the
// container starts at (1000 - 110) / 2 = 445 and Copy at 1000 - 90 = 910; being 78 wide, it ends
// 12 short of the edge.
TEST(TopBarView, LaysOutFromTheMiddleAndTheRightEdgeAtEveryWidth)
{
    struct Case
    {
        int width;
        // The left edge of the 110 wide Snap container, in bar coordinates.
        int containerX;
        // Copy, save options, Save, Redo, Undo, Clear.
        int buttonX[6];
    };
    const Case cases[] = {
        { 1000, 445, { 910, 872, 808, 760, 722, 674 } },
        // (1001 - 110) / 2 = 445.5 rounds up; the right-hand buttons follow the right edge.
        { 1001, 446, { 911, 873, 809, 761, 723, 675 } },
        { 640, 265, { 550, 512, 448, 400, 362, 314 } },
    };
    for (const Case &c : cases) {
        // A new bar for each width, so this checks the first layout; the resize at the end of the
        // test covers a second one.
        BarFixture f(c.width);
        TopBarView &bar = f.bar;
        SCOPED_TRACE(c.width);
        EXPECT_EQ(bar.snapContainer()->geometry(), QRect(c.containerX, 8, 110, 32));
        // These two positions are relative to the container: 6 of bare plate, 80 for Snap and 24
        // for the chevron add up to its 110.
        EXPECT_EQ(bar.snapButton()->geometry(), QRect(6, 0, 80, 32));
        EXPECT_EQ(bar.snapMenuButton()->geometry(), QRect(86, 0, 24, 32));
        // The order must match `buttonX` and `widths`, which are read with the same index.
        const QWidget *buttons[] = { bar.copyButton(), bar.saveMenuButton(), bar.saveButton(),
            bar.redoButton(), bar.undoButton(), bar.clearButton() };
        const int widths[] = { 78, 28, 62, 34, 34, 34 };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(buttons[i]->geometry(), QRect(c.buttonX[i], 9, widths[i], 30)) << i;
        EXPECT_EQ(bar.hairline()->geometry(), QRect(0, 47, c.width, 1));
    }

    // A later resize lays everything out again.
    BarFixture f(1000);
    // Resizing a visible widget delivers the resize event at once, so no wait is needed. The new
    // places are (800 - 110) / 2 = 345 and 800 - 90 = 710.
    f.bar.resize(800, TopBarView::kHeight);
    EXPECT_EQ(f.bar.snapContainer()->x(), 345);
    EXPECT_EQ(f.bar.copyButton()->x(), 710);
    EXPECT_EQ(f.bar.hairline()->geometry(), QRect(0, 47, 800, 1));
}

TEST(TopBarView, EveryButtonEndsInItsCallbackAndLogsWhereItShould)
{
    struct Case
    {
        const char *name;
        // A plain function pointer that finds the button on whichever bar the loop has just built.
        // Copy's lambda spells out its return type because `copyButton()` returns an `AccentButton
        // *`, and the conversion to this pointer type needs an exact match.
        QPushButton *(*button)(const TopBarView &);
        QString callback;
        // The exact log lines expected; empty for the save options button, which calls back
        // without logging.
        QStringList log;
    };
    const Case cases[] = {
        { "Snap", [](const TopBarView &b) { return b.snapButton(); }, "snap", { "click: Snap" } },
        { "Clear", [](const TopBarView &b) { return b.clearButton(); }, "clear",
            { "click: Clear" } },
        { "Save", [](const TopBarView &b) { return b.saveButton(); }, "save", { "click: Save" } },
        { "Copy", [](const TopBarView &b) -> QPushButton * { return b.copyButton(); }, "copy",
            { "click: Copy" } },
        { "Save options", [](const TopBarView &b) { return b.saveMenuButton(); }, "saveOptions",
            {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps `fired` down to the one click under test.
        BarFixture f;
        CategoryLog log("click");
        click(c.button(f.bar));
        EXPECT_EQ(f.fired, QStringList { c.callback });
        EXPECT_EQ(log.messages(), c.log);
    }

    BarFixture f;
    click(f.bar.saveMenuButton());
    // The callback receives the very button that was clicked, not the bar or another widget.
    EXPECT_EQ(f.anchor, f.bar.saveMenuButton());
}

TEST(TopBarView, UndoAndRedoStartDisabledAndFollowOnlyTheirUpdate)
{
    BarFixture f;
    CategoryLog log("click");
    EXPECT_FALSE(f.bar.undoButton()->isEnabled());
    EXPECT_FALSE(f.bar.redoButton()->isEnabled());
    // Both buttons are still disabled, so these clicks must leave `fired` empty.
    click(f.bar.undoButton());
    click(f.bar.redoButton());
    EXPECT_TRUE(f.fired.isEmpty());

    // The first argument is for undo, the second for redo.
    f.bar.updateUndoRedo(true, false);
    EXPECT_TRUE(f.bar.undoButton()->isEnabled());
    EXPECT_FALSE(f.bar.redoButton()->isEnabled());
    click(f.bar.undoButton());
    f.bar.updateUndoRedo(false, true);
    // Undo is disabled again by now, so this click must add nothing; otherwise the list below
    // would hold a second "undo".
    click(f.bar.undoButton());
    click(f.bar.redoButton());
    EXPECT_EQ(f.fired, (QStringList { "undo", "redo" }));
    // Neither logs a click.
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(TopBarView, ChevronOpensTheCaptureMenuBelowTheContainer)
{
    TemporaryDefaults defaults;
    BarFixture f;
    CategoryLog log("click");
    // The chevron logs its own click but fires no callback; choosing an entry does that.
    click(f.bar.snapMenuButton());
    QMenu *menu = openPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(log.messages(), QStringList { "click: Snap menu" });
    EXPECT_TRUE(f.fired.isEmpty());
    // The menu's top left corner sits 6 below the container's lower left one: with a container 32
    // high, that is the local point (0, 38) in global coordinates.
    EXPECT_EQ(menu->pos(),
        f.bar.snapContainer()->mapToGlobal(QPoint(0, f.bar.snapContainer()->height() + 6)));

    const QStringList expected { "Screen Snap — drag a region", "Timed Screen Snap (5s)", "Window",
        "Full Screen", "Scrolling Capture", "---", "Open Image…", "Open PDF…", "New Blank Image",
        "Paste", "---", "Settings…", "Quit Quillét" };
    EXPECT_EQ(titles(menu), expected);
    const QStringList symbols { "viewfinder", "timer", "macwindow", "rectangle.dashed",
        "arrow.up.and.down.text.horizontal", "", "photo", "doc.richtext", "square",
        "doc.on.clipboard", "", "gearshape", "power" };
    // Titles, symbols and actions share one index, in which separators count; a separator is
    // expected to have no symbol name.
    for (int i = 0; i < menu->actions().size(); ++i) {
        const QAction *action = menu->actions()[i];
        EXPECT_EQ(action->property("symbolName").toString(), symbols[i]) << i;
        if (!action->isSeparator()) {
            EXPECT_TRUE(action->isEnabled()) << i;
            EXPECT_FALSE(action->icon().isNull()) << i;
        }
    }
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(menu->actions()[9]->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));
    // Indices 1 to 8 run from the timed entry to New Blank Image, with the separator at 5 among
    // them; none may claim a key.
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(menu->actions()[i]->shortcut().isEmpty()) << i;
    EXPECT_EQ(menu->actions()[11]->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(menu->actions()[12]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    closePopups();
}

TEST(TopBarView, EachMenuItemReachesItsCallbackWithoutALogLine)
{
    TemporaryDefaults defaults;
    // The "---" entries hold the places of the separators, so `expected[i]` belongs to
    // `actions()[i]`.
    const QStringList expected { "snap", "timed", "window", "fullScreen", "scrolling", "---",
        "openImage", "openPDF", "blank", "paste", "---", "settings", "quit" };
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] == QLatin1String("---"))
            continue;
        SCOPED_TRACE(expected[i].toStdString());
        BarFixture f;
        click(f.bar.snapMenuButton());
        QMenu *menu = openPopupMenu();
        ASSERT_NE(menu, nullptr);
        // Started after the chevron click, which logs a line of its own; from here on no line is
        // expected.
        CategoryLog log("click");
        QAction *action = menu->actions()[i];
        // Clicks the entry where the menu has drawn it, so the whole route through the popup is
        // tested rather than a direct `trigger()`.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // Not under the menu's own click: on a later turn of the event loop.
        EXPECT_TRUE(f.fired.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.fired.isEmpty(); }));
        EXPECT_EQ(f.fired, QStringList { expected[i] });
        EXPECT_TRUE(log.messages().isEmpty());
        closePopups();
    }
}

TEST(TopBarView, TimedEntryNamesTheStoredDelayEachTimeTheMenuIsBuilt)
{
    TemporaryDefaults defaults;
    // One bar serves all cases: a title read once when the bar was built would fail from the
    // second case on.
    BarFixture f;
    struct Case
    {
        const char *name;
        // Puts the setting into the state under test; the first case leaves it absent.
        std::function<void(UserDefaults &)> store;
        QString title;
    };
    const Case cases[] = {
        { "nothing stored", [](UserDefaults &) {}, "Timed Screen Snap (5s)" },
        { "3", [](UserDefaults &d) { d.setInteger(UserPreferences::Key::timedSnapDelay, 3); },
            "Timed Screen Snap (3s)" },
        // The capture clamps to 60; the menu shows what is stored.
        { "90", [](UserDefaults &d) { d.setInteger(UserPreferences::Key::timedSnapDelay, 90); },
            "Timed Screen Snap (90s)" },
        { "0", [](UserDefaults &d) { d.setInteger(UserPreferences::Key::timedSnapDelay, 0); },
            "Timed Screen Snap (0s)" },
        { "-4", [](UserDefaults &d) { d.setInteger(UserPreferences::Key::timedSnapDelay, -4); },
            "Timed Screen Snap (-4s)" },
        // Not a whole number of seconds: read as missing.
        { "2.5", [](UserDefaults &d) { d.setDouble(UserPreferences::Key::timedSnapDelay, 2.5); },
            "Timed Screen Snap (5s)" },
        { "a string",
            [](UserDefaults &d) { d.setString(UserPreferences::Key::timedSnapDelay, "7"); },
            "Timed Screen Snap (5s)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so each case starts from a missing value.
        defaults.store().removeObject(UserPreferences::Key::timedSnapDelay);
        c.store(defaults.store());
        click(f.bar.snapMenuButton());
        QMenu *menu = openPopupMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions()[1]->text(), c.title);
        closePopups();
    }
}

TEST(TopBarView, HoldingSnapOpensTheMenuInsteadOfSnapping)
{
    TemporaryDefaults defaults;
    BarFixture f;
    CategoryLog log("click");
    QPushButton *snap = f.bar.snapButton();
    const QPoint at = snap->rect().center();

    // A short press is a click.
    QTest::mousePress(snap, Qt::LeftButton, {}, at);
    // The delay is waited out before the release, so the button is down for about 100 ms, which
    // must stay below `kSnapHoldMilliseconds`.
    QTest::mouseRelease(snap, Qt::LeftButton, {}, at, 100);
    EXPECT_EQ(f.fired, QStringList { "snap" });
    EXPECT_EQ(log.messages(), QStringList { "click: Snap" });
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Waits past the hold threshold after the release: a hold timer left running by the short
    // press would open the menu here.
    QTest::qWait(TopBarView::kSnapHoldMilliseconds + 100);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Held past the threshold: the menu, no snap, no log line; the release snaps nothing.
    f.fired.clear();
    QTest::mousePress(snap, Qt::LeftButton, {}, at, 300);
    // The button stays down during this wait. The extra second allows for a slow machine, not for
    // a longer threshold.
    QMenu *menu = openPopupMenu(TopBarView::kSnapHoldMilliseconds + 1000);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(menu).value(0), QStringLiteral("Screen Snap — drag a region"));
    QTest::mouseRelease(snap, Qt::LeftButton, {}, at);
    EXPECT_TRUE(f.fired.isEmpty());
    // The log was not cleared with `fired`, so the one line is still that of the short press.
    EXPECT_EQ(log.messages(), QStringList { "click: Snap" });
    closePopups();
    // A short press after a hold snaps again, so the hold leaves no state behind that swallows the
    // next click.
    click(snap);
    EXPECT_EQ(f.fired, QStringList { "snap" });
}

TEST(TopBarView, DoubleClickOnTheBackgroundZoomsTheWindow)
{
    BarFixture f;
    ASSERT_FALSE(f.bar.isMaximized());
    const QPoint empty(40, 20);
    // Precondition: the point is on the bare bar. With the default width of 1000 the container
    // begins at x = 445, far to the right of 40.
    ASSERT_EQ(f.bar.childAt(empty), nullptr);
    // Through the window system: press, release, a press that makes the double-click, release.
    QWindow *window = f.bar.windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.bar.isMaximized(); }, 2000));
    // Lets the double-click interval run out, so that the presses above are not counted together
    // with the next ones.
    QTest::qWait(600);
    QTest::mouseDClick(window, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.bar.isMaximized(); }, 2000));

    // A single click does not, and on the Snap plate a double-click is not the bar's.
    QTest::qWait(600);
    QTest::mouseClick(window, Qt::LeftButton, {}, empty);
    QTest::qWait(600);
    // Three pixels into the plate, left of the Snap button that begins at x = 6, so the container
    // itself is hit and not a button.
    QTest::mouseDClick(window, Qt::LeftButton, {}, f.bar.snapContainer()->pos() + QPoint(3, 3));
    // Nothing is expected to happen, and that cannot be polled for; the short wait gives a wrong
    // zoom time to show.
    QTest::qWait(50);
    EXPECT_FALSE(f.bar.isMaximized());
    EXPECT_TRUE(f.bar.mouseDownCanMoveWindow());
    EXPECT_FALSE(f.bar.snapContainer()->mouseDownCanMoveWindow());
    EXPECT_FALSE(f.bar.copyButton()->mouseDownCanMoveWindow());
}

TEST(TopBarView, ChromeColoursFollowTheAppearance)
{
    BarFixture f;
    // Changes only the window colour and keeps the other palette roles. The bar is expected to
    // choose its light or dark colours from this one role.
    const auto setWindowColour = [&](const QColor &colour) {
        QPalette palette = f.bar.palette();
        palette.setColor(QPalette::Window, colour);
        f.bar.setPalette(palette);
    };
    setWindowColour(QColor(0xEC, 0xEC, 0xEC));
    EXPECT_EQ(f.bar.background(), QuilletStyle::chrome().light);
    EXPECT_EQ(f.bar.snapContainer()->fill(), QuilletStyle::snapFill().light);
    EXPECT_EQ(
        f.bar.hairline()->palette().color(QPalette::Window), QuilletStyle::chromeHairline().light);

    setWindowColour(QColor(0x32, 0x32, 0x32));
    EXPECT_EQ(f.bar.background(), QuilletStyle::chrome().dark);
    EXPECT_EQ(f.bar.snapContainer()->fill(), QuilletStyle::snapFill().dark);
    EXPECT_EQ(
        f.bar.hairline()->palette().color(QPalette::Window), QuilletStyle::chromeHairline().dark);

    // The painted bar shows it: the empty background and the plate.
    const QImage shot = f.bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 20), QuilletStyle::chrome().dark);
    // Again the bare strip left of the Snap button, at half the container's height: 8 + 32 / 2 =
    // 24.
    EXPECT_EQ(shot.pixelColor(f.bar.snapContainer()->x() + 3, 24), QuilletStyle::snapFill().dark);
}

TEST(TopBarView, CopyButtonIsAccentFilledAndLightensWhileHovered)
{
    BarFixture f;
    AccentButton *copy = f.bar.copyButton();
    EXPECT_EQ(copy->title(), QStringLiteral("Copy"));
    EXPECT_EQ(copy->palette().color(QPalette::ButtonText), QuilletStyle::onAccentText());
    EXPECT_EQ(copy->fill(), QuilletStyle::accent());
    const QImage plain = copy->grab().toImage();
    // Near the left edge at half height, a spot where the fill shows rather than the title.
    EXPECT_EQ(plain.pixelColor(6, copy->height() / 2), QuilletStyle::accent());

    f.bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.bar));
    // Sent straight to the button, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), copy->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(copy, &enter);
    EXPECT_TRUE(copy->hovering());
    // #FF6B4A blended 12 % towards white.
    const QColor hovered = copy->fill();
    // Red is already 255 and cannot get lighter. Green goes from 107 to 107 + 148 × 0.12 = 124.76
    // and blue from 74 to 95.72, each divided by 255. The tolerance is about a quarter of an 8-bit
    // step, so a blue rounded to 96 would miss.
    EXPECT_NEAR(hovered.redF(), 1.0, 1e-3);
    EXPECT_NEAR(hovered.greenF(), 107 / 255.0 + (1 - 107 / 255.0) * 0.12, 1e-3);
    EXPECT_NEAR(hovered.blueF(), 74 / 255.0 + (1 - 74 / 255.0) * 0.12, 1e-3);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(copy, &leave);
    EXPECT_FALSE(copy->hovering());
    EXPECT_EQ(copy->fill(), QuilletStyle::accent());

    copy->setTitle(QStringLiteral("Copied"));
    EXPECT_EQ(copy->title(), QStringLiteral("Copied"));
    // Changing the title must not reset the text colour.
    EXPECT_EQ(copy->palette().color(QPalette::ButtonText), QuilletStyle::onAccentText());
}

TEST(TopBarView, ControlsCarryTheirTitlesSymbolsAndKeyboardHelp)
{
    BarFixture f;
    const TopBarView &bar = f.bar;
    struct Case
    {
        QPushButton *button;
        QString title;
        // Empty for Save and Copy, which show a text title and set no separate accessible name.
        QString accessible;
        QString tooltip;
        // Whether the button carries an icon; checked in both directions, so an unexpected icon
        // fails too.
        bool symbol;
    };
    const Case cases[] = {
        { bar.snapButton(), "Snap", "Snap",
            "Capture a region (Ctrl+Shift+S). Hold for more capture modes.", true },
        { bar.snapMenuButton(), "", "More capture modes",
            "All capture modes: Screen Snap, Timed, Window, Full Screen, Scrolling Capture, Open, "
            "Blank, Paste",
            true },
        { bar.clearButton(), "", "Clear image", "Clear the image. The capture stays in Recents.",
            true },
        { bar.undoButton(), "", "Undo", "Undo (Ctrl+Z)", true },
        { bar.redoButton(), "", "Redo", "Redo (Ctrl+Shift+Z)", true },
        { bar.saveButton(), "Save", "", "Save (Ctrl+S)", false },
        { bar.saveMenuButton(), "", "Save options", "Filename, format, and JPG quality", true },
        { bar.copyButton(), "Copy", "", "Copy to clipboard (Ctrl+C)", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooltip.toStdString());
        EXPECT_EQ(c.button->text(), c.title);
        EXPECT_EQ(c.button->accessibleName(), c.accessible);
        EXPECT_EQ(c.button->toolTip(), c.tooltip);
        EXPECT_EQ(!c.button->icon().isNull(), c.symbol);
    }
    EXPECT_EQ(bar.snapButton()->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

TEST(TopBarView, TheMenusKeysWorkOnlyWhileItIsOpen)
{
    TemporaryDefaults defaults;
    BarFixture f;
    f.bar.activateWindow();
    // Key shortcuts are matched against the active window, so without this wait the keys below
    // could go unheard for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.bar));
    QTest::keyClick(&f.bar, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&f.bar, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.fired.isEmpty());

    const struct
    {
        QKeyCombination keys;
        const char *callback;
    } cases[] = {
        { Qt::CTRL | Qt::Key_V, "paste" },
        { Qt::CTRL | Qt::SHIFT | Qt::Key_S, "snap" },
        { Qt::CTRL | Qt::Key_Comma, "settings" },
        { Qt::CTRL | Qt::Key_Q, "quit" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callback);
        // The bar is shared by the cases, so the previous callback has to be dropped before the
        // wait below looks for a new one.
        f.fired.clear();
        click(f.bar.snapMenuButton());
        QMenu *menu = openPopupMenu();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, c.keys.key(), c.keys.keyboardModifiers());
        // The key closes the menu at once; the callback follows on a later turn of the event loop,
        // hence the wait.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.fired.isEmpty(); }));
        EXPECT_EQ(f.fired, QStringList { c.callback });
        closePopups();
    }
}

// The Snap button's tip and the menu's first entry name the capture key as it is bound now.
TEST(TopBarView, TheCaptureKeyIsNamedAsItIsBound)
{
    TemporaryDefaults defaults;
    BarFixture f;
    f.bar.setCaptureKey(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    EXPECT_EQ(f.bar.snapButton()->toolTip(),
        QStringLiteral("Capture a region (Ctrl+Alt+P). Hold for more capture modes."));
    // `buildSnapMenu` makes a menu without showing it; the `unique_ptr` deletes it at the end of
    // the test.
    std::unique_ptr<QMenu> menu(f.bar.buildSnapMenu());
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));

    // The new key opens nothing while the menu is closed; in the menu it snaps.
    click(f.bar.snapMenuButton());
    QMenu *open = openPopupMenu();
    ASSERT_NE(open, nullptr);
    // Goes to the open menu built by the click, not to the one held by `menu`, which was never
    // shown.
    QTest::keyClick(open, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.fired.isEmpty(); }));
    EXPECT_EQ(f.fired, QStringList { "snap" });
    closePopups();
}
