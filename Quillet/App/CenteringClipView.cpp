#include "Quillet/App/CenteringClipView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMouseEvent>

CenteringClipView::CenteringClipView(QWidget *parent)
    : QScrollArea(parent)
{
    // Qt centres a smaller widget per axis and scrolls a larger one from where it is.
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
}

void CenteringClipView::setCanvas(QWidget *canvas)
{
    m_pressTarget = nullptr;
    setWidget(canvas);
    // The canvas is the only keyboard target in here: a click on the empty area, or on a view laid
    // over the scroll area that takes no focus itself, hands the focus on to it instead of keeping
    // it where no tool letter is heard.
    setFocusProxy(canvas);
}

bool CenteringClipView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (forwardMouse(event))
            return true;
        break;
    case QEvent::ContextMenu:
        if (forwardContextMenu(event))
            return true;
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

// The viewport only sees presses that missed the canvas (a press on the canvas goes to it
// directly), and keeps the moves and the release of a press it took.
bool CenteringClipView::forwardMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool press
        = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press && !m_pressTarget) {
        QWidget *target = widget();
        if (target && toolCanStartOutsideCanvas && toolCanStartOutsideCanvas())
            m_pressTarget = target;
    }
    QWidget *target = m_pressTarget;
    if (!target)
        return false;
    // As a press on the canvas itself would, it takes the keyboard focus.
    if (press && (target->focusPolicy() & Qt::ClickFocus) && !target->hasFocus())
        target->setFocus(Qt::MouseFocusReason);
    if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        m_pressTarget = nullptr;

    const QPointF local = target->mapFrom(viewport(), mouse->position());
    QMouseEvent forwarded(event->type(), local, mouse->scenePosition(), mouse->globalPosition(),
        mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    forwarded.setTimestamp(mouse->timestamp());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(true);
    return true;
}

// A secondary click in the empty area opens the canvas's menu when a press there would reach it.
bool CenteringClipView::forwardContextMenu(QEvent *event)
{
    auto *menu = static_cast<QContextMenuEvent *>(event);
    QWidget *target = widget();
    if (menu->reason() != QContextMenuEvent::Mouse || !target || !toolCanStartOutsideCanvas
        || !toolCanStartOutsideCanvas())
        return false;
    QContextMenuEvent forwarded(menu->reason(), target->mapFrom(viewport(), menu->pos()),
        menu->globalPos(), menu->modifiers());
    forwarded.setTimestamp(menu->timestamp());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(true);
    return true;
}
