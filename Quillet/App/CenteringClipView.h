#pragma once

#include <QPointer>
#include <QScrollArea>

#include <functional>

// The scroll area that holds the canvas. A canvas smaller than the viewport sits in its middle,
// on each axis separately; a larger one scrolls as usual. Presses in the empty area around the
// canvas, with the drags and releases that follow them, go to the canvas (in its own coordinates)
// when the current tool may start outside the picture. The keyboard focus it would take goes to the
// canvas.
class CenteringClipView : public QScrollArea
{
    Q_OBJECT

public:
    explicit CenteringClipView(QWidget *parent = nullptr);

    // The canvas becomes the scrolled widget, owned by the scroll area, and the scroll area's focus
    // proxy; its size is the canvas size times the zoom, set by the canvas itself.
    void setCanvas(QWidget *canvas);
    QWidget *canvas() const { return widget(); }

    // Asked on every press in the empty area; without it, such presses stay with the scroll area.
    std::function<bool()> toolCanStartOutsideCanvas;

protected:
    bool viewportEvent(QEvent *event) override;

private:
    bool forwardMouse(QEvent *event);
    bool forwardContextMenu(QEvent *event);

    // The canvas a press in the empty area went to, until its release.
    QPointer<QWidget> m_pressTarget;
};
