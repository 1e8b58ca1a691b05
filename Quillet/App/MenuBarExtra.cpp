#include "Quillet/App/MenuBarExtra.h"

#include "Quillet/App/AppDelegate.h"
#include "Quillet/App/HelpGuides.h"
#include "Quillet/App/MenuBarView.h"
#include "Quillet/App/MenuDispatch.h"
#include "Quillet/Platform/GlobalShortcut.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

MenuBarExtra::MenuBarExtra(AppDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    m_menu = new QMenu;
    buildContextMenu();
    // The icon's artwork and the tray's lookup are no part of the editor window's first showing:
    // they wait for the event loop's first turn, or for the window's first frame when told to.
    QTimer::singleShot(0, this, [this] {
        if (!m_firstFrameWindow)
            showTrayIcon();
    });
}

void MenuBarExtra::showTrayIconAfterFirstFrame(QWindow *window)
{
    if (!window || window->isExposed() || m_trayIcon)
        return;
    m_firstFrameWindow = window;
    window->installEventFilter(this);
    // A window that never comes on screen (minimised by the desktop) holds nothing back for long.
    QTimer::singleShot(kFirstFrameWaitMilliseconds, this, &MenuBarExtra::showTrayIcon);
}

bool MenuBarExtra::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_firstFrameWindow && event->type() == QEvent::Expose
        && m_firstFrameWindow->isExposed()) {
        m_firstFrameWindow->removeEventFilter(this);
        m_firstFrameWindow = nullptr;
        // The exposure draws the frame before this turn of the event loop ends.
        QTimer::singleShot(0, this, &MenuBarExtra::showTrayIcon);
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarExtra::showTrayIcon()
{
    if (m_trayIcon)
        return;
    m_trayIcon = new QSystemTrayIcon(menuBarIcon(), this);
    m_trayIcon->setToolTip(QStringLiteral("Quillét"));
    m_trayIcon->setContextMenu(m_menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showPanel();
        });
    m_trayIcon->show();
}

MenuBarExtra::~MenuBarExtra()
{
    // The icon goes first because it refers to the menu and its activation opens the panel.
    // Deleting a child by hand is allowed: Qt takes it off its parent's list.
    delete m_trayIcon;
    delete m_menu;
    delete m_panel;
}

std::optional<QString> MenuBarExtra::menuBarIconPath()
{
    const QFileInfo file(QCoreApplication::applicationDirPath()
        + QStringLiteral("/../share/quillet/icons/MenuBarIcon.svg"));
    // Tested first, as canonicalFilePath gives an empty string for a file that does not exist.
    if (!file.isFile())
        return std::nullopt;
    return file.canonicalFilePath();
}

QIcon MenuBarExtra::menuBarIcon()
{
    const std::optional<QString> path = menuBarIconPath();
    if (!path)
        return {};
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    // Whole multiples of the artwork's 22-unit grid keep its edges on pixel edges.
    for (int size : { 22, 44, 66, 88 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting has to end before the image is turned into a pixmap.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

MenuBarView *MenuBarExtra::panel()
{
    // A hidden window the editor's first showing does not need: made when first asked for.
    if (!m_panel) {
        m_panel = new MenuBarView(m_delegate);
        if (m_delegate)
            m_delegate->addApplicationCommands(m_panel);
    }
    return m_panel;
}

void MenuBarExtra::showPanel()
{
    QRect anchor = m_trayIcon ? m_trayIcon->geometry() : QRect();
    panel()->popupBeside(anchor);
}

namespace {

// The row's title, and its key after a tab when it names one.
QString rowText(const MenuBarView::Row &row)
{
    const QString title = MenuBarView::menuText(row.title);
    return row.shortcut.isEmpty() ? title : title + QLatin1Char('\t') + row.shortcut;
}

} // namespace

// Every item runs through MenuDispatch: the tray's menu, whether Qt's or the desktop's over D-Bus,
// is still delivering the activation while a dialog the item opens would turn its event loop.
void MenuBarExtra::buildContextMenu()
{
    auto addRows = [this](const QList<MenuBarView::Row> &rows) {
        for (const MenuBarView::Row &row : rows) {
            if (row.title.isEmpty()) {
                m_menu->addSeparator();
                continue;
            }
            QAction *action = m_menu->addAction(rowText(row));
            action->setShortcutVisibleInContextMenu(false);
            action->setProperty("symbolName", row.symbol);
            if (!row.toolTip.isEmpty()) {
                action->setToolTip(row.toolTip);
                m_menu->setToolTipsVisible(true);
            }
            MenuDispatch::connectItem(action, this, [this, run = row.action] { run(panel()); });
        }
    };
    addRows(MenuBarView::actionRows(MenuBarView::captureKeyText(m_delegate)));
    m_menu->addSeparator();
    QAction *help = m_menu->addAction(MenuBarView::menuText(HelpGuides::helpTitle()));
    MenuDispatch::connectItem(
        help, this, [] { HelpGuides::openGuide(HelpGuides::helpGuideName()); });
    QAction *cli = m_menu->addAction(MenuBarView::menuText(HelpGuides::cliTitle()));
    MenuDispatch::connectItem(cli, this, [] { HelpGuides::openGuide(HelpGuides::cliGuideName()); });
    m_menu->addSeparator();
    addRows(MenuBarView::footerRows());

    CoordinatorPort *coordinator = m_delegate ? m_delegate->coordinator() : nullptr;
    if (GlobalShortcut *shortcut = coordinator ? coordinator->captureShortcut() : nullptr)
        connect(shortcut, &GlobalShortcut::bindingChanged, this, [this] {
            for (const MenuBarView::Row &row :
                MenuBarView::actionRows(MenuBarView::captureKeyText(m_delegate))) {
                for (QAction *action : m_menu->actions()) {
                    if (!row.title.isEmpty()
                        && action->property("symbolName").toString() == row.symbol)
                        action->setText(rowText(row));
                }
            }
        });
}
