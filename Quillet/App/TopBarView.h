#pragma once

#include <QColor>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QMenu;
class QTimer;

// The rounded plate behind the Snap button and its chevron. Presses on it never move the window.
class SnapContainerView : public QWidget
{
    Q_OBJECT

public:
    explicit SnapContainerView(QWidget *parent = nullptr);

    bool mouseDownCanMoveWindow() const { return false; }
    void setFill(const QColor &fill);
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_fill;
};

// The accent-filled button of the bar (Copy): a little lighter while the pointer is over it.
class AccentButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 7;
    static constexpr double kHoverBlend = 0.12;

    explicit AccentButton(const QString &title, QWidget *parent = nullptr);

    bool mouseDownCanMoveWindow() const { return false; }
    bool hovering() const { return m_hovering; }
    // The fill the button paints now.
    QColor fill() const { return m_fill; }
    // The title's colour and font, re-applied with every new title.
    void setTitle(const QString &title);
    QString title() const { return text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    void applyFill();
    void applyTitleStyle();

    bool m_hovering = false;
    QColor m_fill;
};

// The bar across the top of the editor window: the Snap button with its capture-mode menu in the
// middle, and Clear, Undo, Redo, Save with its options chevron and Copy on the right. It owns no
// editor state: every control ends in one of the callbacks it was built with.
class TopBarView : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void()> onSnap;
        std::function<void()> onWindowCapture;
        std::function<void()> onFullScreen;
        std::function<void()> onTimedSnap;
        std::function<void()> onScrollingCapture;
        std::function<void()> onOpenImage;
        std::function<void()> onOpenPDF;
        std::function<void()> onBlank;
        std::function<void()> onPaste;
        std::function<void()> onUndo;
        std::function<void()> onRedo;
        std::function<void()> onSave;
        // The save-options chevron, to anchor the popover to.
        std::function<void(QWidget *)> onShowSaveOptions;
        std::function<void()> onCopy;
        std::function<void()> onClear;
        // The application's own commands, at the end of the capture menu.
        std::function<void()> onSettings;
        std::function<void()> onQuit;
    };

    static constexpr int kHeight = 48;
    static constexpr int kSnapHoldMilliseconds = 350;

    explicit TopBarView(Callbacks callbacks, QWidget *parent = nullptr);

    void updateUndoRedo(bool canUndo, bool canRedo);

    // The key that captures a region, as the Snap button's tip and the menu name it.
    void setCaptureKey(const QKeySequence &keys);
    QKeySequence captureKey() const { return m_captureKey; }

    // The capture-mode menu as it is shown now: built afresh, so the timed entry names the delay
    // stored at this moment. The caller owns it (it deletes itself when closed). Its items run
    // their callbacks once it has closed and returned, through MenuDispatch.
    QMenu *buildSnapMenu();

    bool mouseDownCanMoveWindow() const { return true; }

    SnapContainerView *snapContainer() const { return m_snapContainer; }
    QPushButton *snapButton() const { return m_snapButton; }
    QPushButton *snapMenuButton() const { return m_snapMenuButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *undoButton() const { return m_undoButton; }
    QPushButton *redoButton() const { return m_redoButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *saveMenuButton() const { return m_saveMenuButton; }
    AccentButton *copyButton() const { return m_copyButton; }
    QWidget *hairline() const { return m_hairline; }
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void build();
    void layoutControls();
    void applyChrome();
    void applySymbols();
    void showSnapMenu();

    void tapSnap();
    void tapSnapMenu();
    void snapHoldReached();

    Callbacks m_callbacks;
    SnapContainerView *m_snapContainer = nullptr;
    QPushButton *m_snapButton = nullptr;
    QPushButton *m_snapMenuButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_undoButton = nullptr;
    QPushButton *m_redoButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_saveMenuButton = nullptr;
    AccentButton *m_copyButton = nullptr;
    QWidget *m_hairline = nullptr;
    QTimer *m_snapHold = nullptr;
    QColor m_background;
    QKeySequence m_captureKey { Qt::CTRL | Qt::SHIFT | Qt::Key_S };

    // A press on the background waits for the pointer to move before it hands the window to the
    // window manager, so that a double-click still reaches the bar.
    bool m_pressedOnBackground = false;
    QPoint m_pressPosition;
    bool m_doubleClicked = false;
};
