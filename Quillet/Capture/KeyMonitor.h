#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <functional>

// An application-wide watch on key presses, whichever window they reach; the handler returns true
// to swallow the key. Installed on the application for as long as an overlay is up.
class KeyMonitor : public QObject
{
public:
    explicit KeyMonitor(std::function<bool(QKeyEvent *)> handler)
        : m_handler(std::move(handler))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent *>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent *)> m_handler;
};
