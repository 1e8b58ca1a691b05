/*
 * Checks the tray panel, its grid of recent notes and the tray's context menu against a shell that
 * records calls in a list. Tests build the shell, put a panel on its delegate, click, let the
 * event loop run and compare the list, because rows act after the click has returned. Saved notes
 * reach the grid by an explicit refresh, by the change signal while the panel is visible, or when
 * it is shown. The session kind is a shared override that takes effect while a panel is built, so
 * tests reset it straight afterwards.
 */
#include "App/ShellTesting.h"

#include "Quillet/App/MenuBarExtra.h"
#include "Quillet/App/MenuBarView.h"
#include "Quillet/App/MenuRowButton.h"
#include "Quillet/App/RecentThumbnailCell.h"
#include "Quillet/App/RecentsTrayView.h"
#include "Quillet/Platform/SessionCapabilities.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MenuBarViewTest, RowsInOrderEachReachingItsTarget)
{
    LaunchedShell shell;
    MenuBarView panel(shell.delegate.get());
    const struct
    {
        const char *title;
        const char *symbol;
        const char *shortcut;
        // The call the shell must record for a click; with nullptr the row's labels are compared
        // but the row is not clicked.
        const char *call;
    } rows[] = {
        { "Show Quillét Window", "macwindow", "", "showWindow" },
        { "Screen Snap", "camera.viewfinder", "Ctrl+Shift+S", "captureRegion" },
        { "Full Screen Snap", "rectangle.dashed", "", "captureFullScreen" },
        { "Open Image…", "photo", "", "openImageFromDisk" },
        { "Open PDF…", "doc.text", "", "openPDFFromDisk" },
        { "New Blank Image", "square", "", "openBlankCanvas" },
        { "Paste to Mark Up", "doc.on.clipboard", "Ctrl+V", "pasteFromClipboard" },
        { "Open Quillét Folder", "folder", "", nullptr },
        { "Discard Current Note", "trash", "", "discardCurrentNote" },
        { "Settings", "gearshape", "Ctrl+,", nullptr },
        { "Quit Quillét", "power", "Ctrl+Q", nullptr },
    };
    // Must stop the test on a mismatch: the loop below indexes the panel's rows by the table's
    // positions.
    ASSERT_EQ(panel.rows().size(), qsizetype(std::size(rows)));
    for (size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].title);
        MenuRowButton *row = panel.rows()[qsizetype(index)];
        EXPECT_EQ(row->text(), QString::fromUtf8(rows[index].title));
        EXPECT_EQ(row->symbol(), QString::fromUtf8(rows[index].symbol));
        EXPECT_EQ(row->shortcutText(), QString::fromUtf8(rows[index].shortcut));
        if (!rows[index].call)
            continue;
        // Emptied for each row, so that the comparison below proves one click makes exactly one
        // call.
        shell.calls->clear();
        row->click();
        // Once the click has returned, as a menu's items run.
        EXPECT_TRUE(shell.calls->isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.calls->isEmpty(); }));
        EXPECT_EQ(*shell.calls, QStringList { QString::fromUtf8(rows[index].call) });
    }
}

TEST(MenuBarViewTest, WithoutWindowControllerRowsDoNothingAndTheTrayIsEmpty)
{
    LaunchedShell shell(false); // launch has not finished: no window controller
    MenuBarView panel(shell.delegate.get());
    for (MenuRowButton *row : panel.rows()) {
        if (row->text() == QStringLiteral("Show Quillét Window")
            || row->text() == QStringLiteral("Discard Current Note"))
            row->click();
    }
    // Rows act after the click returns, so posted events are delivered before the check; an empty
    // list straight after the click would prove nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shell.calls->isEmpty());
    panel.refreshRecents();
    EXPECT_NE(panel.tray()->placeholder(), nullptr);

    // Without any delegate the coordinator rows are silent too.
    MenuBarView orphan(nullptr);
    for (MenuRowButton *row : orphan.rows()) {
        if (row->text() == QStringLiteral("Screen Snap"))
            row->click();
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shell.calls->isEmpty());
}

TEST(MenuBarViewTest, EmptyTrayShowsThePlaceholderAndNoScrollView)
{
    LaunchedShell shell;
    MenuBarView panel(shell.delegate.get());
    panel.refreshRecents();
    ASSERT_NE(panel.tray()->placeholder(), nullptr);
    EXPECT_EQ(panel.tray()->scrollArea(), nullptr);
    // The labels are found by object name, so renaming them in the tray breaks this test even if
    // the placeholder looks the same.
    auto *text
        = panel.tray()->placeholder()->findChild<QLabel *>(QStringLiteral("placeholderText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No captures yet"));
    auto *symbol
        = panel.tray()->placeholder()->findChild<QLabel *>(QStringLiteral("placeholderSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());
}

TEST(MenuBarViewTest, NotesShowNewestFirstInTwoColumnsWithCaptionAndToolTip)
{
    LaunchedShell shell;
    const QUuid older = shell.window->saveNote(QStringLiteral("Older"));
    // Saved with false, this note gets no thumbnail, unlike the older one; the last two checks of
    // the test tell them apart by that.
    const QUuid newer = shell.window->saveNote(
        QStringLiteral("A very long file name that never fits under a thumbnail"), false);
    MenuBarView panel(shell.delegate.get());
    panel.refreshRecents();
    const QList<RecentThumbnailCell *> cells = panel.tray()->cells();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0]->entry().id, newer);
    EXPECT_EQ(cells[1]->entry().id, older);
    auto *grid = static_cast<QGridLayout *>(panel.tray()->scrollArea()->widget()->layout());
    int row = -1, column = -1, span = 0;
    // Both spans go into one variable because they are not checked. The second cell, index 1,
    // belongs in row 0, column 1; a single column would put it in row 1.
    grid->getItemPosition(grid->indexOf(cells[1]), &row, &column, &span, &span);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);

    // The caption is the time alone (saved today); the file name and layers only in the tool-tip.
    EXPECT_EQ(cells[0]->caption(),
        QLocale::system().toString(
            cells[0]->entry().savedAt.toLocalTime(), QStringLiteral("HH:mm")));
    EXPECT_TRUE(cells[0]->toolTip().startsWith(
        QStringLiteral("A very long file name that never fits under a thumbnail · ")));
    EXPECT_TRUE(cells[0]->toolTip().endsWith(QStringLiteral(" — 0 layers")));
    // Thumbnails arrive from the store's reader.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cells[1]->hasThumbnail(); }, 5000));
    // Looked at only after the other cell's thumbnail has arrived, not at once, when no cell could
    // have one yet.
    EXPECT_FALSE(cells[0]->hasThumbnail());
}

TEST(MenuBarViewTest, ThirtyNotesScrollWithinTheHeightLimit)
{
    LaunchedShell shell;
    for (int index = 0; index < 30; ++index)
        shell.window->saveNote(QStringLiteral("Note %1").arg(index), false);
    MenuBarView panel(shell.delegate.get());
    // No explicit refresh here: showing the panel is what fills the tray.
    panel.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.tray()->cells().size(), 30);
    QScrollArea *scroll = panel.tray()->scrollArea();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), RecentsTrayView::kMaximumHeight);
    // Thirty notes in two columns make 15 rows, taller than the limit allows; a maximum above 0
    // means the rest can be reached by scrolling.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.width(), MenuBarView::kWidth);
}

TEST(MenuBarViewTest, OpenAndDeleteFromTheCellsMenu)
{
    LaunchedShell shell;
    const QUuid kept = shell.window->saveNote(QStringLiteral("Kept"));
    const QUuid open = shell.window->saveNote(QStringLiteral("Open in editor"));
    // The note is made both the window's current one and the store's active one, so that deleting
    // it below is the case of a note open in the editor.
    shell.window->currentSessionID = open;
    shell.window->store().markActive(open);
    MenuBarView panel(shell.delegate.get());
    panel.refreshRecents();

    // "Open" does what a click does.
    RecentThumbnailCell *cell = panel.tray()->cells().first();
    cell->click();
    QMenu *menu = cell->buildContextMenu();
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Open"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Delete"));
    items[0]->trigger();
    const QString load = QStringLiteral("loadFromRecent ") + open.toString(QUuid::WithoutBraces);
    // Newest first, the first cell is the note saved last. The click and the menu's action each
    // record the same call, hence two equal entries.
    EXPECT_EQ(*shell.calls, (QStringList { load, load }));

    // Deleting the note in the editor removes it from the tray and clears the active mark.
    items[2]->trigger();
    // Lets the tray rebuild. The cells are asked for again from here on, since the earlier pointer
    // belongs to the grid before the deletion.
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.tray()->cells().size(), 1);
    EXPECT_EQ(panel.tray()->cells().first()->entry().id, kept);
    EXPECT_EQ(shell.window->store().activeSessionID(), std::nullopt);
    EXPECT_FALSE(shell.window->store().loadSession(open));

    // Deleting another note keeps the mark of the one in the editor.
    shell.window->store().markActive(open);
    // Index 2 is Delete, because the separator counts as an action at index 1.
    panel.tray()->cells().first()->buildContextMenu()->actions()[2]->trigger();
    EXPECT_EQ(shell.window->store().activeSessionID(), open);
    EXPECT_NE(panel.tray()->placeholder(), nullptr);
}

TEST(MenuBarViewTest, RecentsChangedRebuildsThePanel)
{
    LaunchedShell shell;
    MenuBarView panel(shell.delegate.get());
    panel.show();
    ASSERT_NE(panel.tray()->placeholder(), nullptr);
    // Connected before the note is saved, so that a signal sent during the save is counted too.
    QSignalSpy changed(shell.delegate.get(), &AppDelegate::quilletRecentsChanged);
    shell.window->saveNote(QStringLiteral("Fresh"));
    // wait() only sees signals sent while it waits. If the signal came during the save, it times
    // out and the count decides instead.
    ASSERT_TRUE(changed.wait(3000) || changed.count() > 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.tray()->cells().size(), 1);
    EXPECT_EQ(panel.tray()->cells().first()->entry().filename, QStringLiteral("Fresh"));

    // Hidden, the panel waits until it shows again.
    panel.hide();
    shell.window->saveNote(QStringLiteral("Later"));
    // The spy keeps its count from the first note, so here more than one signal is needed.
    ASSERT_TRUE(changed.wait(3000) || changed.count() > 1);
    QCoreApplication::processEvents();
    // The signal has arrived and events have run, yet the grid still holds one cell: a hidden
    // panel does not rebuild.
    EXPECT_EQ(panel.tray()->cells().size(), 1);
    panel.show();
    // Checked with no event processing in between, so the rebuild must happen within show()
    // itself.
    ASSERT_EQ(panel.tray()->cells().size(), 2);
    EXPECT_EQ(panel.tray()->cells().first()->entry().filename, QStringLiteral("Later"));
}

TEST(MenuBarViewTest, PressedFillBeatsHover)
{
    const QColor accent(0, 122, 255);
    const struct
    {
        bool pressed, hovering;
        // Pressed gives 0.35 whether or not the pointer hovers, hovering alone 0.2, neither 0.
        double alpha;
    } cases[] = { { true, true, 0.35 }, { true, false, 0.35 }, { false, true, 0.2 },
        { false, false, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressed << c.hovering);
        const QColor fill = MenuRowButtonStyle::rowFill(c.pressed, c.hovering, accent);
        // The tolerance allows for alpha being rounded: in 8 bits 0.35 is stored as 89/255, about
        // 0.349.
        EXPECT_NEAR(fill.alphaF(), c.alpha, 0.01);
        // A fully transparent fill may have any colour, so the colour is compared only where
        // something is drawn. rgb() leaves the alpha out, which lets a translucent fill equal the
        // opaque accent.
        if (c.alpha > 0) {
            EXPECT_EQ(fill.rgb(), accent.rgb());
        }
    }
}

TEST(MenuBarViewTest, ContextMenuHoldsTheRowsAndTheHelpCommands)
{
    LaunchedShell shell;
    MenuBarExtra extra(shell.delegate.get());
    // As the menu shows them: an ampersand is one, not a mnemonic (the desktop's tray menu over
    // D-Bus would show "CLI _ AI Guide").
    QStringList titles;
    // Separators become dashes so that the grouping is compared as well. The shortcut follows a
    // tab in the action's text and is cut off: "Screen Snap\tCtrl+Shift+S" gives "Screen Snap".
    for (QAction *action : extra.contextMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—")
                                         : action->iconText().section('\t', 0, 0));
    EXPECT_EQ(titles,
        (QStringList { "Show Quillét Window", "Screen Snap", "Full Screen Snap", "Open Image…",
            "Open PDF…", "New Blank Image", "Paste to Mark Up", "—", "Open Quillét Folder",
            "Discard Current Note", "—", "Quillét Help", "CLI & AI Guide", "—", "Settings",
            "Quit Quillét" }));
    shell.calls->clear();
    // Index 1 is Screen Snap. As with the panel's rows, nothing may be recorded until the event
    // loop runs.
    extra.contextMenu()->actions()[1]->trigger();
    EXPECT_TRUE(shell.calls->isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.calls->isEmpty(); }));
    EXPECT_EQ(*shell.calls, QStringList { "captureRegion" });
}

// Where the session cannot bind the global key, neither the panel nor the tray's menu names it;
// the row still snaps and says why on hover. Every other row is the same on both sessions.
TEST(MenuBarViewTest, ScreenSnapNamesTheGlobalKeyOnlyWhereTheSessionBindsIt)
{
    const QString reason
        = SessionCapabilities::forSession(SessionKind::wayland).globalShortcut.reason;
    // With an empty reason the tool-tip comparison below would pass without any explanation being
    // shown.
    ASSERT_FALSE(reason.isEmpty());
    const struct
    {
        SessionKind kind;
        QString shortcut;
        QString toolTip;
    } sessions[] = {
        { SessionKind::x11, QStringLiteral("Ctrl+Shift+S"), QString() },
        { SessionKind::wayland, QString(), reason },
    };
    for (const auto &session : sessions) {
        SCOPED_TRACE(session.kind == SessionKind::x11 ? "x11" : "wayland");
        // The override covers only the building of the shell, panel and menu, and no assertion
        // stands before its reset, so a failure cannot carry it into other tests. What follows
        // relies on both having settled their texts while being built.
        SessionCapabilities::setCurrentForTesting(session.kind);
        LaunchedShell shell;
        MenuBarView panel(shell.delegate.get());
        MenuBarExtra extra(shell.delegate.get());
        SessionCapabilities::setCurrentForTesting(std::nullopt);

        for (MenuRowButton *row : panel.rows()) {
            SCOPED_TRACE(row->text().toStdString());
            const bool snap = row->text() == QStringLiteral("Screen Snap");
            EXPECT_EQ(row->toolTip(), snap ? session.toolTip : QString());
            EXPECT_TRUE(row->isEnabled());
            if (snap) {
                EXPECT_EQ(row->shortcutText(), session.shortcut);
            }
            if (row->text() == QStringLiteral("Paste to Mark Up")) {
                EXPECT_EQ(row->shortcutText(), QStringLiteral("Ctrl+V"));
            }
        }
        QAction *snap = extra.contextMenu()->actions()[1];
        EXPECT_EQ(snap->text(),
            session.shortcut.isEmpty() ? QStringLiteral("Screen Snap")
                                       : QStringLiteral("Screen Snap\t") + session.shortcut);
        // Only compared where there is a reason: without a tool-tip of its own, a QAction returns
        // one made from its text. A QMenu hides its actions' tool-tips by default, so that setting
        // is checked too.
        if (!session.toolTip.isEmpty()) {
            EXPECT_EQ(snap->toolTip(), session.toolTip);
            EXPECT_TRUE(extra.contextMenu()->toolTipsVisible());
        }
        EXPECT_TRUE(snap->isEnabled());
        snap->trigger();
        panel.rows()[1]->click();
        // One call comes from the menu and one from the panel, each later than its trigger, so the
        // wait is for two and not just for a list that is no longer empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell.calls->size() == 2; }));
        EXPECT_EQ(*shell.calls, (QStringList { "captureRegion", "captureRegion" }));
    }
}

// Wayland hands a popup no clicks outside it (Qt would pass clicks in the editor window to the
// panel's rows instead): there the panel is a window of its own that closes when another window
// takes the focus, as a click outside closes the popup on X11.
TEST(MenuBarViewTest, OnWaylandThePanelClosesWhenAnotherWindowTakesTheFocus)
{
    LaunchedShell shell;
    SessionCapabilities::setCurrentForTesting(SessionKind::wayland);
    MenuBarView panel(shell.delegate.get());
    SessionCapabilities::setCurrentForTesting(std::nullopt);
    // Still a tool window after the override is gone: the type is chosen when the panel is built.
    EXPECT_EQ(panel.windowType(), Qt::Tool);

    QWidget editor;
    editor.resize(200, 100);
    editor.show();
    panel.popupBeside(QRect());
    panel.activateWindow();
    // The panel must really have the focus first, or there would be no loss of focus to close it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_TRUE(panel.isVisible());
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(shell.calls->isEmpty()); // and no row ran on the way

    // Esc closes it too.
    panel.popupBeside(QRect());
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());

    // Built without the override, so this check expects the tests to run in an X11 session.
    MenuBarView x11Panel(shell.delegate.get());
    EXPECT_EQ(x11Panel.windowType(), Qt::Popup);
}

} // namespace
