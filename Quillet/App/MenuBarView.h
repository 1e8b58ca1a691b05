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
// On X11 it is a popup that holds the pointer until a click outside closes it. Wayland gives a
// client's popup no place of its own and no clicks outside it, and Qt then hands clicks in the
// editor window to the popup as if they were its own: there it is a window of its own that
// closes when another takes the focus.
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
        QString toolTip = {}; // what of the row the session cannot give; empty when it gives all
    };
    // The action rows in order, as this session can offer them, with the capture key as it is
    // bound now; a row without a title is the divider between the two groups.
    static QList<Row> actionRows(const QString &captureKey = defaultCaptureKeyText());
    static QList<Row> footerRows();
    // The capture key the delegate's coordinator binds now, or its default.
    static QString captureKeyText(const AppDelegate *delegate);
    static QString defaultCaptureKeyText();
    // The text as a menu shows it, an ampersand and all rather than as a mnemonic.
    static QString menuText(const QString &title);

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
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    MenuRowButton *addRow(const Row &row, class QLayout *layout);
    void captureKeyChanged();

    QPointer<AppDelegate> m_delegate;
    QList<MenuRowButton *> m_rows;
    MenuRowButton *m_screenSnapRow = nullptr;
    RecentsTrayView *m_tray = nullptr;
};
