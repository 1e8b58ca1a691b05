#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class AppDelegate;
class MenuRowButton;
class RecentsTrayView;

// The panel that hangs from the tray icon, 320 points wide: nine action rows, the recents tray and
// a footer with Settings and Quit. It keeps no reference to the coordinator or the window: every
// action looks them up through the delegate when it runs, and does nothing when they are absent.
// The recents are read again whenever the panel shows and whenever they change.
class MenuBarView : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    // One row as the panel and the tray's context menu both show it.
    struct Row
    {
        QString title;
        QString symbol;
        QString shortcut; // a label only: the panel binds no key
        std::function<void(MenuBarView *)> action;
    };
    // The action rows in order; a row without a title is the divider between the two groups.
    static QList<Row> actionRows();
    static QList<Row> footerRows();

    explicit MenuBarView(AppDelegate *delegate, QWidget *parent = nullptr);

    // Shows the panel beside the tray icon's rectangle (global): below it when the icon is in the
    // upper half of its screen, above it otherwise, kept on that screen.
    void popupBeside(const QRect &anchor);

    AppDelegate *delegate() const { return m_delegate; }
    QList<MenuRowButton *> rows() const { return m_rows; }
    RecentsTrayView *tray() const { return m_tray; }

    // Re-reads the recents list through the window controller; empty without one.
    void refreshRecents();

    // The row actions that are not the coordinator's or the window's own.
    void showMainWindow();
    static void openQuilletFolder();
    void openSettings();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    MenuRowButton *addRow(const Row &row, class QLayout *layout);

    QPointer<AppDelegate> m_delegate;
    QList<MenuRowButton *> m_rows;
    RecentsTrayView *m_tray = nullptr;
};
