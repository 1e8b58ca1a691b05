#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AppDelegate;
class MenuBarView;
class QMenu;
class QSystemTrayIcon;
class QWindow;

// The tray icon: a click shows the menu-bar panel beside it; its context menu holds the same rows
// and the two Help commands. Without a tray on the desktop nothing shows and nothing fails: the
// editor window stays reachable, and the icon appears when a tray does.
class MenuBarExtra : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarExtra(AppDelegate *delegate, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // share/quillet/icons/MenuBarIcon.svg beside bin/; none when it is missing.
    static std::optional<QString> menuBarIconPath();
    // The icon drawn from its artwork at the tray's usual sizes, at 1x and 2x; a null icon without
    // the artwork.
    static QIcon menuBarIcon();

    // Made on the event loop's first turn.
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    // Made when first asked for.
    MenuBarView *panel();
    QMenu *contextMenu() const { return m_menu; }

    // Shows the panel beside the icon (or at the screen's top right when the tray says nothing).
    void showPanel();
    // Holds the tray icon back until `window` has drawn its first frame, or for
    // kFirstFrameWaitMilliseconds at most.
    void showTrayIconAfterFirstFrame(QWindow *window);
    static constexpr int kFirstFrameWaitMilliseconds = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContextMenu();
    void showTrayIcon();

    QPointer<AppDelegate> m_delegate;
    QPointer<QWindow> m_firstFrameWindow;
    QSystemTrayIcon *m_trayIcon = nullptr;
    MenuBarView *m_panel = nullptr;
    QMenu *m_menu = nullptr;
};
