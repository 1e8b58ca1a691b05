/*
 * Captures one log category by replacing Qt's message handler for the lifetime of an object. The
 * handler is a plain function without an object, so the lines and the category live in statics
 * under one mutex. Instances therefore share their state, and a new one clears what an earlier one
 * collected.
 */
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// What one log category says while this lives, from any thread: as lines "info: ..." or
// "error: ...", or as the bare messages.
class CategoryLog
{
public:
    explicit CategoryLog(const char *category)
    {
        QMutexLocker lock(&mutex());
        storage().clear();
        watched() = category;
        m_previous = qInstallMessageHandler(&CategoryLog::handle);
    }
    ~CategoryLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return storage();
    }
    QStringList messages() const
    {
        QStringList bare;
        // Cuts at the first separator only, so "info: a: b" becomes "a: b".
        for (const QString &line : lines())
            bare << line.section(QStringLiteral(": "), 1);
        return bare;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &storage()
    {
        static QStringList s;
        return s;
    }
    static QByteArray &watched()
    {
        static QByteArray category;
        return category;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QMutexLocker lock(&mutex());
        // Messages of other categories are dropped, not passed on to the previous handler.
        if (watched() != context.category)
            return;
        // Warnings are labelled "error"; debug, critical and fatal messages become "other".
        const char *level = type == QtInfoMsg ? "info" : type == QtWarningMsg ? "error" : "other";
        storage() << QString::fromLatin1(level) + QStringLiteral(": ") + message;
    }
    QtMessageHandler m_previous = nullptr;
};
