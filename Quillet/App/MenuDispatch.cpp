/*
 * Defers a menu item's work with a queued call, so the trigger handler returns before the work
 * begins.
 */
#include "Quillet/App/MenuDispatch.h"

#include <QAction>
#include <QMetaObject>

namespace MenuDispatch {

void later(QObject *context, std::function<void()> work)
{
    // An empty std::function would throw when called.
    if (!work)
        return;
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void connectItem(QAction *action, QObject *context, std::function<void()> work)
{
    QObject::connect(action, &QAction::triggered, context,
        [context, work = std::move(work)] { later(context, work); });
}

} // namespace MenuDispatch
