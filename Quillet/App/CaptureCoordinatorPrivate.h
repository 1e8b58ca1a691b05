#pragma once

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QObject>

#include <utility>

// The capture coordinator's steps and end lines.
Q_DECLARE_LOGGING_CATEGORY(lcCoord)

// Runs f with the future's result on the context's thread once it is ready, always from the event
// loop. Nothing runs when the context is gone first or the future was cancelled.
template <typename T, typename F> void whenFinished(QObject *context, QFuture<T> future, F &&f)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, f = std::forward<F>(f)]() mutable {
            watcher->deleteLater();
            const QFuture<T> done = watcher->future();
            if (done.isCanceled() || done.resultCount() == 0)
                return;
            f(done.result());
        });
    watcher->setFuture(std::move(future));
}
