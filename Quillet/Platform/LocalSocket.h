#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;

// One end of a stream connection over an AF_UNIX socket file, kept small so that the application
// need not load Qt's network library for it. A server's connections are read on the event loop
// and never wait; a client waits, up to a deadline, where its caller would wait anyway.
class LocalSocketConnection : public QObject
{
    Q_OBJECT

public:
    // Connects to the socket file at path; null when nobody listens there, or not before the
    // deadline (a listener whose queue is full lets a connection wait for room).
    static std::unique_ptr<LocalSocketConnection> connectTo(
        const QString &path, QDeadlineTimer deadline);
    ~LocalSocketConnection() override;

    int descriptor() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // The other end's user as the kernel saw it connect (or listen); none once closed.
    std::optional<uid_t> peerUser() const;

    // What has arrived, at most maxBytes. When nothing has, waits for bytes or the end until the
    // deadline; the default one has passed, so that the call never waits.
    QByteArray read(qint64 maxBytes, QDeadlineTimer deadline = {});
    // True once the other end closed (or broke) the connection and all it sent has been read.
    bool atEnd() const { return m_atEnd; }
    // Sends all the bytes, waiting for room until the deadline; true when they all went.
    bool write(QByteArrayView bytes, QDeadlineTimer deadline = {});
    void close();

signals:
    // A server's connection has bytes to read or has ended; the receiver reads or closes it, or
    // the signal comes again.
    void readyRead();

private:
    friend class LocalSocketServer;
    LocalSocketConnection(int descriptor, bool notify, QObject *parent);

    int m_descriptor = -1;
    bool m_atEnd = false;
    QSocketNotifier *m_notifier = nullptr;
};

// Listens on an AF_UNIX socket file that only this user can open, and accepts its connections on
// the event loop of the thread it lives in.
class LocalSocketServer : public QObject
{
    Q_OBJECT

public:
    explicit LocalSocketServer(QObject *parent = nullptr);
    // Closes, so the socket file goes.
    ~LocalSocketServer() override;

    // Makes the socket file at path, mode 0600 from the start. Fails, and replaces nothing, when
    // any file is already there; the reason is in errorString().
    bool listen(const QString &path);
    bool isListening() const { return m_descriptor >= 0; }
    const QString &errorString() const { return m_error; }
    // Stops listening and removes the socket file if it is still the one listen() made.
    // Connections already accepted stay open.
    void close();

signals:
    // A connection accepted from the queue: non-blocking, read on readyRead. Its parent is the
    // server.
    void newConnection(LocalSocketConnection *connection);

private:
    void acceptPending();

    int m_descriptor = -1;
    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};
