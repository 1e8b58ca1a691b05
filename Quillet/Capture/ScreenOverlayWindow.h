#pragma once

#include <QPointer>
#include <QWidget>

class QScreen;

// A borderless window covering one display above everything else. On X11 it is override-redirect,
// so no window manager frames, moves or stacks it; on Wayland it is shown full screen on its
// display. Its content view fills it.
class ScreenOverlayWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenOverlayWindow(QScreen *screen);

    // Takes ownership of the view; none deletes the current one (later, as it may be handling the
    // event that ends the overlay).
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

    // The window-server number of this window: its X window id on X11; on Wayland, where the
    // compositor numbers no windows, Qt's own number for it.
    quint32 windowNumber();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_contentView;
};
