#pragma once

#include "Quillet/Platform/RectEdge.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QFrame;
class QWidget;

// The transient popover that shows one option view (a tool's options, the stamp or colour grid,
// the palette's tray) beside the control that asked for it. The popover is a Qt::Popup frame
// owned by the host for its whole life; each show puts new content into it and releases the old.
//
// It closes on a click outside it, on Esc and through close(), and then gives the keyboard focus
// to the widget set with setFocusReturnTarget() (the canvas). Only one popover of the application
// is open at a time: showing one closes any other host's.
class ToolOptionsPopover final : public QObject
{
    Q_OBJECT

public:
    // The content size used when the content asks for none at all.
    static constexpr QSize kFallbackContentSize { 200, 120 };
    // The space between the anchor and the popover.
    static constexpr int kAnchorGap = 6;

    // `owner` is the widget the popover belongs to; it also owns the host.
    explicit ToolOptionsPopover(QWidget *owner = nullptr);
    ~ToolOptionsPopover() override;

    // Takes ownership of `content`, replaces the previous content (which is released), sizes the
    // popover to the content's size hint and shows it beside `anchor` on the preferred edge,
    // flipped to the opposite side when the screen has no room, and kept on the anchor's screen.
    void show(QWidget *anchor, RectEdge edge, QWidget *content);
    void close();

    bool isShown() const;
    // The content of the last show; it stays after closing until the next show.
    QWidget *content() const { return m_content; }
    QSize contentSize() const { return m_contentSize; }
    // The popover window itself, for placement and input.
    QFrame *frame() const;

    void setFocusReturnTarget(QWidget *widget) { m_focusReturnTarget = widget; }
    QWidget *focusReturnTarget() const { return m_focusReturnTarget; }
    // Called after the popover closed, however it closed.
    std::function<void()> onClosed;

    // The size rule: the hint with each side at least 0, and the fallback when both are 0.
    static QSize contentSize(QSize sizeHint);
    // Where a popover of `size` goes beside `anchor` (global coordinates, y down) on a screen
    // whose usable area is `screen`.
    static QRect placement(const QRect &anchor, QSize size, RectEdge edge, const QRect &screen);

private:
    class Frame;
    void closed();

    QPointer<Frame> m_popover;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_focusReturnTarget;
    QSize m_contentSize;
};
