/*
 * Redirects Qt's process-wide message handler into a static list while an object lives, so a test
 * can check what was logged. Handler and object share one mutex-guarded state, so objects must not
 * overlap: a second one clears the first's lines.
 */
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstring>

// Collects the lines logged under the given categories while it lives, as "category: message".
class AppLog
{
public:
    explicit AppLog(QStringList categories)
    {
        QMutexLocker lock(&mutex());
        state().lines.clear();
        state().categories = std::move(categories);
        m_previous = qInstallMessageHandler(&AppLog::handle);
    }
    ~AppLog() { qInstallMessageHandler(m_previous); }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return state().lines;
    }

private:
    struct State
    {
        QStringList categories;
        QStringList lines;
    };
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static State &state()
    {
        static State s;
        return s;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        QMutexLocker lock(&mutex());
        // Lines of other categories are dropped, not passed to the previous handler; "hi" under
        // "app" is kept as "app: hi".
        if (state().categories.contains(category))
            state().lines << category + QStringLiteral(": ") + message;
    }

    QtMessageHandler m_previous = nullptr;
};
