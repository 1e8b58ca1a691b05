/*
 * Binds one shortcut to two chords in turn and reads back each text and key that shows it. The
 * window controller gets the real coordinator, while the delegate gets a small port returning that
 * coordinator's own shortcut object. One setBinding call therefore has to reach the window, the
 * panel and the tray menu alike.
 */
#include "Quillet/App/AppDelegate.h"
#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/App/MenuBarExtra.h"
#include "Quillet/App/MenuBarView.h"
#include "Quillet/App/MenuRowButton.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/Platform/GlobalShortcut.h"

#include "Support/MainWindowControllerTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// After the capture key is bound anew, every text that names it names the new chord: the
// welcome text, the Snap button's tip, the capture menu, the window's own key and the tray's
// panel and menu, all built before the change.

namespace {

using T = MainWindowControllerTesting;

// The delegate's view of the real coordinator: its shortcut, and no captures.
class ShortcutCoordinator final : public CoordinatorPort
{
public:
    explicit ShortcutCoordinator(GlobalShortcut *shortcut)
        : m_shortcut(shortcut)
    { }
    void captureRegion() override { }
    void captureFullScreen() override { }
    void openImageFromDisk() override { }
    void openPDFFromDisk() override { }
    void openBlankCanvas() override { }
    void pasteFromClipboard() override { }
    GlobalShortcut *captureShortcut() override { return m_shortcut; }

private:
    // Not owned: the coordinator that supplied it must outlive this port.
    GlobalShortcut *m_shortcut;
};

// An empty string means no such row, which fails against the chord text expected by the test.
QString screenSnapRow(const MenuBarView &panel)
{
    for (const MenuRowButton *row : panel.rows()) {
        if (row->text() == QStringLiteral("Screen Snap"))
            return row->shortcutText();
    }
    return {};
}

QString screenSnapItem(const MenuBarExtra &extra)
{
    for (const QAction *action : extra.contextMenu()->actions()) {
        // Matched by prefix because the text goes on with a tab and the chord, as in "Screen
        // Snap\tCtrl+Alt+P".
        if (action->text().startsWith(QStringLiteral("Screen Snap")))
            return action->text();
    }
    return {};
}

} // namespace

TEST(CaptureKeyTexts, EveryPlaceThatNamesTheCaptureKeyFollowsItsBinding)
{
    TemporaryDefaults defaults;
    QTemporaryDir sessions;
    // Declared ahead of the controller and the delegate so that it is destroyed after them, as
    // both hold pointers into it.
    CaptureCoordinator coordinator;
    GlobalShortcut *shortcut = coordinator.regionShortcut();
    ASSERT_NE(shortcut, nullptr);
    ASSERT_TRUE(shortcut->isAvailable()) << "needs the X server";
    MainWindowController controller(&coordinator, sessions.path());
    AppDelegate delegate(std::make_unique<ShortcutCoordinator>(shortcut), nullptr);
    MenuBarView panel(&delegate);
    MenuBarExtra extra(&delegate);
    // Looked up once, so a rebinding has to change this same action and not put another in its
    // place.
    auto *windowKey = controller.window()->findChild<QAction *>(QStringLiteral("captureKeyAction"));
    ASSERT_NE(windowKey, nullptr);

    struct Case
    {
        QKeyCombination chord;
        QString text;
    };
    const Case cases[] = {
        { Qt::CTRL | Qt::SHIFT | Qt::Key_S, QStringLiteral("Ctrl+Shift+S") },
        { Qt::CTRL | Qt::ALT | Qt::Key_P, QStringLiteral("Ctrl+Alt+P") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A chord that can't be bound ends the test here, since the checks below would only
        // compare old texts.
        ASSERT_TRUE(bool(shortcut->setBinding(c.chord)));
        const QString label = T::emptyStateLabel(controller)->text();
        EXPECT_TRUE(label.contains(c.text)) << label.toStdString();
        const TopBarView *bar = T::topBar(controller);
        EXPECT_EQ(bar->snapButton()->toolTip(),
            QStringLiteral("Capture a region (") + c.text
                + QStringLiteral("). Hold for more capture modes."));
        // Built afresh for each chord and owned here, so it is deleted at the end of the pass. Its
        // first action is the one that carries the capture key.
        std::unique_ptr<QMenu> menu(T::topBar(controller)->buildSnapMenu());
        EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(c.chord));
        EXPECT_EQ(windowKey->shortcut(), QKeySequence(c.chord));
        EXPECT_EQ(screenSnapRow(panel), c.text);
        EXPECT_EQ(screenSnapItem(extra), QStringLiteral("Screen Snap\t") + c.text);
    }
    // The last chord bound was Ctrl+Alt+P, so finding the first one here would mean the label had
    // been added to and not rewritten.
    EXPECT_FALSE(T::emptyStateLabel(controller)->text().contains(QStringLiteral("Ctrl+Shift+S")));
}
