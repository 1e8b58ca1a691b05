/*
 * Turns static row lists, which the tray's context menu reads too, into buttons laid out around
 * the recents tray. A click hides the panel, then queues the row's action, which receives the
 * panel and reaches the coordinator or the window through its delegate. When the capture binding
 * changes the list is built again and the row to relabel is found by its symbol, so symbols act as
 * row identities. Recents flow from the window controller into the tray, and selections and
 * deletions flow back through callbacks.
 */
#include "Quillet/App/MenuBarView.h"

#include "Quillet/App/AppDelegate.h"
#include "Quillet/App/MenuDispatch.h"
#include "Quillet/App/MenuRowButton.h"
#include "Quillet/App/RecentsTrayView.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/SettingsWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Runs on the coordinator when there is one.
std::function<void(MenuBarView *)> onCoordinator(void (CoordinatorPort::*operation)())
{
    // The closure keeps only the member pointer and asks for the coordinator at each run, so a row
    // made while there is none works once the delegate has one.
    return [operation](MenuBarView *panel) {
        if (AppDelegate *delegate = panel->delegate(); delegate && delegate->coordinator())
            (delegate->coordinator()->*operation)();
    };
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // The line is nothing but its background: with NoFrame and no auto-fill it would draw nothing.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, SystemColors::resolved(SystemColor::separator, parent));
    line->setPalette(palette);
    return line;
}

// The window type chosen here also decides who closes the panel: changeEvent and keyPressEvent
// step in only when it is not Qt::Popup.
Qt::WindowFlags panelFlags()
{
    if (SessionCapabilities::current().kind == SessionKind::wayland)
        return Qt::Tool | Qt::FramelessWindowHint;
    return Qt::Popup;
}

} // namespace

QString MenuBarView::defaultCaptureKeyText()
{
    return GlobalShortcut::displayText(ShortcutName::captureRegion().defaultBinding);
}

QString MenuBarView::captureKeyText(const AppDelegate *delegate)
{
    CoordinatorPort *coordinator = delegate ? delegate->coordinator() : nullptr;
    const GlobalShortcut *shortcut = coordinator ? coordinator->captureShortcut() : nullptr;
    // A missing delegate, coordinator or shortcut each falls through to the default binding's
    // text.
    return shortcut ? GlobalShortcut::displayText(shortcut->binding()) : defaultCaptureKeyText();
}

QString MenuBarView::menuText(const QString &title)
{
    // A single ampersand in a menu marks the next letter as a mnemonic, so "Cut & Paste" becomes
    // "Cut && Paste". Panel rows take the title undoubled, because they paint it without the
    // mnemonic flag.
    return QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QList<MenuBarView::Row> MenuBarView::actionRows(const QString &captureKey)
{
    // The row still snaps; only the key it names is global, and that the session may not give.
    Row screenSnap { QStringLiteral("Screen Snap"), QStringLiteral("camera.viewfinder"), captureKey,
        onCoordinator(&CoordinatorPort::captureRegion), {} };
    if (const SessionCapability can = SessionCapabilities::current().globalShortcut;
        !can.available) {
        // Clearing the key here, whatever captureKey held, covers the panel, the context menu and
        // both rebinding handlers, since they all take the row from this list.
        screenSnap.shortcut.clear();
        screenSnap.toolTip = can.reason;
    }
    // The list is in display order. The bare {} has an empty title and a null action, so a loop
    // must test the title or match a symbol before it uses a row.
    return {
        { QStringLiteral("Show Quillét Window"), QStringLiteral("macwindow"), {},
            [](MenuBarView *panel) { panel->showMainWindow(); } },
        screenSnap,
        { QStringLiteral("Full Screen Snap"), QStringLiteral("rectangle.dashed"), {},
            onCoordinator(&CoordinatorPort::captureFullScreen) },
        { QStringLiteral("Open Image…"), QStringLiteral("photo"), {},
            onCoordinator(&CoordinatorPort::openImageFromDisk) },
        { QStringLiteral("Open PDF…"), QStringLiteral("doc.text"), {},
            onCoordinator(&CoordinatorPort::openPDFFromDisk) },
        { QStringLiteral("New Blank Image"), QStringLiteral("square"), {},
            onCoordinator(&CoordinatorPort::openBlankCanvas) },
        { QStringLiteral("Paste to Mark Up"), QStringLiteral("doc.on.clipboard"),
            QStringLiteral("Ctrl+V"), onCoordinator(&CoordinatorPort::pasteFromClipboard) },
        {},
        { QStringLiteral("Open Quillét Folder"), QStringLiteral("folder"), {},
            [](MenuBarView *) { openQuilletFolder(); } },
        { QStringLiteral("Discard Current Note"), QStringLiteral("trash"), {},
            [](MenuBarView *panel) {
                if (AppDelegate *delegate = panel->delegate(); delegate && delegate->mainWindow())
                    delegate->mainWindow()->discardCurrentNote();
            } },
    };
}

QList<MenuBarView::Row> MenuBarView::footerRows()
{
    return {
        { QStringLiteral("Settings"), QStringLiteral("gearshape"), QStringLiteral("Ctrl+,"),
            [](MenuBarView *panel) { panel->openSettings(); } },
        { QStringLiteral("Quit Quillét"), QStringLiteral("power"), QStringLiteral("Ctrl+Q"),
            [](MenuBarView *panel) {
                // Quitting goes through the delegate when there is one; only without it is the
                // event loop told to quit directly.
                if (AppDelegate *delegate = panel->delegate())
                    delegate->terminate();
                else
                    QCoreApplication::quit();
            } },
    };
}

// Rows are built once, here. Afterwards only the Screen Snap row's key text changes, through
// captureKeyChanged, and the tray's entries, through refreshRecents.
MenuBarView::MenuBarView(AppDelegate *delegate, QWidget *parent)
    : QFrame(parent, panelFlags())
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("MenuBarView"));
    setWindowTitle(QStringLiteral("Quillét Menu"));
    setFixedWidth(kWidth);
    setFrameShape(QFrame::NoFrame);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Ties the panel to the layout's size hint, so a change in the tray's height resizes it and
    // popupBeside can take sizeHint() as the real size.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *actions = new QVBoxLayout;
    actions->setContentsMargins(8, 8, 8, 8);
    actions->setSpacing(4);
    for (const Row &row : actionRows(captureKeyText(m_delegate))) {
        if (row.title.isEmpty()) {
            auto *padded = new QVBoxLayout;
            padded->setContentsMargins(4, 0, 4, 0);
            padded->addWidget(divider(this));
            actions->addLayout(padded);
            continue;
        }
        MenuRowButton *button = addRow(row, actions);
        // Remembered for captureKeyChanged. The string must match the symbol in actionRows, or the
        // pointer stays null and a new binding leaves the old label.
        if (row.symbol == QLatin1String("camera.viewfinder"))
            m_screenSnapRow = button;
    }
    column->addLayout(actions);
    column->addWidget(divider(this));

    m_tray = new RecentsTrayView(this);
    m_tray->setFixedWidth(kWidth);
    // With no window to open the note in, this returns before hiding, so the panel stays up.
    m_tray->onSelect = [this](const QUuid &id) {
        WindowControllerPort *window = m_delegate ? m_delegate->mainWindow() : nullptr;
        if (!window)
            return;
        // The note opens in the editor window, which takes the pointer and keyboard from here.
        hide();
        window->loadFromRecent(id);
    };
    m_tray->onDelete = [this](const QUuid &id) {
        if (WindowControllerPort *window = m_delegate ? m_delegate->mainWindow() : nullptr)
            window->deleteRecent(id);
        // Reads the list directly instead of relying on quilletRecentsChanged to report the
        // deletion.
        refreshRecents();
    };
    // Read once by the store, off this thread; a cell shows its picture when it arrives.
    m_tray->thumbnailLoader = [this](const QUuid &id, RecentsTrayView::ThumbnailDelivery deliver) {
        // Without a window or a store, deliver is never called and the cell gets no picture.
        WindowControllerPort *window = m_delegate ? m_delegate->mainWindow() : nullptr;
        if (SessionStore *store = window ? window->sessionStore() : nullptr)
            store->thumbnailAsync(id, std::move(deliver));
    };
    column->addWidget(m_tray);
    column->addWidget(divider(this));

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(8, 8, 8, 8);
    footer->setSpacing(4);
    for (const Row &row : footerRows())
        addRow(row, footer);
    column->addLayout(footer);

    if (m_delegate)
        // A hidden panel is rebuilt when it shows, not on every autosave.
        connect(m_delegate, &AppDelegate::quilletRecentsChanged, this, [this] {
            // Skipping this while hidden loses nothing, because showEvent reads the list again.
            if (isVisible())
                refreshRecents();
        });
    CoordinatorPort *coordinator = m_delegate ? m_delegate->coordinator() : nullptr;
    if (GlobalShortcut *shortcut = coordinator ? coordinator->captureShortcut() : nullptr)
        connect(shortcut, &GlobalShortcut::bindingChanged, this, &MenuBarView::captureKeyChanged);
}

// Builds the whole list for one label so that the availability rule in actionRows holds here too:
// without global shortcuts the new text is empty, whatever the binding.
void MenuBarView::captureKeyChanged()
{
    if (!m_screenSnapRow)
        return;
    for (const Row &row : actionRows(captureKeyText(m_delegate))) {
        if (row.symbol == m_screenSnapRow->symbol())
            m_screenSnapRow->setShortcutText(row.shortcut);
    }
}

MenuRowButton *MenuBarView::addRow(const Row &row, QLayout *layout)
{
    auto *button = new MenuRowButton(row.title, row.symbol, row.shortcut, this);
    // Row width and the layout's side margins add up to the panel: 320 - 16 = 304, and 304 + 8 + 8
    // = 320.
    button->setFixedWidth(kWidth - 16);
    button->setToolTip(row.toolTip);
    // The handler copies the action, because the Row belongs to a temporary list that is gone once
    // the constructor's loop ends.
    connect(button, &QAbstractButton::clicked, this, [this, action = row.action] {
        // Whatever a row starts (an overlay, a dialog, the editor) needs the pointer and keyboard
        // that this popup holds; and it runs once the click has returned, as a menu's items do.
        hide();
        MenuDispatch::later(this, [this, action] { action(this); });
    });
    layout->addWidget(button);
    m_rows.append(button);
    return button;
}

void MenuBarView::popupBeside(const QRect &anchor)
{
    refreshRecents();
    // Entries are loaded before measuring, since the tray's height counts in the panel's, and the
    // place above an icon depends on that height.
    adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = sizeHint();
    // Centred under the icon: for a centre x of 1800, a bottom of 23 and a 320-wide panel, the
    // origin is (1640, 24). On a 1920-wide area the clamp below then moves x to 1919 - 320 = 1599.
    QPoint origin(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
    if (anchor.isValid() && anchor.center().y() > area.center().y())
        origin.setY(anchor.top() - size.height());
    if (!anchor.isValid())
        origin = QPoint(area.right() - size.width(), area.top());
    // std::clamp needs its upper bound not to be below the lower. On an area 300 wide from 0, 299
    // - 320 = -21 is raised to 0, and the panel's left edge stays in view.
    origin.setX(
        std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    origin.setY(
        std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    move(origin);
    show();
}

void MenuBarView::refreshRecents()
{
    WindowControllerPort *window = m_delegate ? m_delegate->mainWindow() : nullptr;
    m_tray->setEntries(window ? window->recentCaptures() : QList<RecentEntry>());
}

void MenuBarView::showMainWindow()
{
    WindowControllerPort *window = m_delegate ? m_delegate->mainWindow() : nullptr;
    if (!window)
        return;
    window->showWindow();
    // Showing a window need not bring it forward, so it is also raised and asked to take the
    // focus.
    if (QWidget *widget = window->window()) {
        widget->raise();
        widget->activateWindow();
    }
}

void MenuBarView::openQuilletFolder()
{
    // GenericDataLocation adds no application name, so the folder's own is appended.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quillet");
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MenuBarView::openSettings()
{
    if (m_delegate)
        m_delegate->openSettings();
    else
        SettingsWindow::present(nullptr);
}

// ActivationChange comes on gaining and on losing activation, and the handle's isActive() tells
// them apart. The handle is null until the native window exists, so it is tested first.
void MenuBarView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // What a popup's click outside does, where the panel is a window of its own.
    // (A tool window counts as active for QWidget while any of the application's windows is.)
    if (event->type() == QEvent::ActivationChange && windowType() != Qt::Popup && windowHandle()
        && !windowHandle()->isActive())
        hide();
}

void MenuBarView::keyPressEvent(QKeyEvent *event)
{
    // Esc closes it, as it closes a popup.
    if (event->matches(QKeySequence::Cancel) && windowType() != Qt::Popup) {
        hide();
        return;
    }
    // A real popup's Esc gets here too, and QWidget's own handler closes it.
    QFrame::keyPressEvent(event);
}

void MenuBarView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // A hairline edge, since a popup has no window frame to set it off from what is behind it.
    QPainter painter(this);
    painter.setPen(SystemColors::resolved(SystemColor::separator, this));
    // A one-pixel outline reaches one pixel past the rectangle's width and height. Shrunk by one,
    // a 320-wide panel's edge runs from x 0 to 319 and stays inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MenuBarView::showEvent(QShowEvent *event)
{
    // Covers a show() that does not come through popupBeside; one that does reads the list twice.
    refreshRecents();
    QFrame::showEvent(event);
}
