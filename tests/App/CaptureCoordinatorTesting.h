/*
 * Stands in for the editor window and captures log output, so that a test can check a capture run
 * by what reached the window and what was logged. The receiver writes calls to a journal and
 * judges tokens against its own counter. The log installs a process-wide message handler whose
 * lines sit in static storage shared by its instances, each reading from the point where it began.
 */
#pragma once

#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <optional>
#include <vector>

// The editor window as the capture coordinator sees it: a load counter and a journal of every
// call, in order. Landed pictures are kept.
class FakeCaptureReceiver : public QObject, public CaptureReceiver
{
public:
    struct Landing
    {
        ScreenshotImage screenshot;
        std::optional<int> token;
        bool isCapture = false;
        // The window's own stale check, as the real one makes it.
        bool dropped = false;
        QThread *thread = nullptr;
    };

    int issueLoadToken() override
    {
        journal.append(QStringLiteral("issueLoadToken"));
        // Raising the counter makes every token handed out earlier stale.
        return ++counter;
    }
    bool isLoadTokenCurrent(int token) const override { return token == counter; }
    void prepareForCaptureLanding() override { journal.append(QStringLiteral("prepare")); }
    void hideForCapture() override { journal.append(QStringLiteral("hide")); }
    void showAfterCapture() override { journal.append(QStringLiteral("show")); }
    void fadeOutForCapture(std::function<void()> completion) override
    {
        journal.append(QStringLiteral("fadeOut"));
        // The completion runs inside this call, so whatever it journals comes after "fadeOut" with
        // no wait between.
        if (completion)
            completion();
    }
    void fadeInAfterCapture() override { journal.append(QStringLiteral("fadeIn")); }
    void showOpeningPicture(bool opening) override
    {
        journal.append(opening ? QStringLiteral("opening") : QStringLiteral("opened"));
    }
    void loadScreenshot(
        const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture) override
    {
        journal.append(QStringLiteral("load token=%1 capture=%2")
                           .arg(token ? QString::number(*token) : QStringLiteral("none"))
                           .arg(isCapture));
        Landing landing { screenshot, token, isCapture, false, QThread::currentThread() };
        // With the counter at 2, token 1 is marked dropped and the counter stays at 2. A load with
        // no token raises it to 3, so token 2 is stale from then on. Dropped landings are stored
        // too, so check the flag and not just the size.
        if (token && *token != counter)
            landing.dropped = true;
        else if (!token)
            ++counter;
        landings.push_back(landing);
    }

    int counter = 0;
    QStringList journal;
    std::vector<Landing> landings;
};

// The coordinator's log lines ("coord" and "selection") written while this lives.
class CoordinatorLog
{
public:
    CoordinatorLog()
    {
        QMutexLocker locker(&lock());
        // Lines from earlier instances stay in the list, so the start index is taken before the
        // handler goes in.
        m_first = lines().size();
        m_previous = qInstallMessageHandler(&collect);
    }
    // Instances must end in reverse order of creation, or a handler already replaced is put back.
    ~CoordinatorLog() { qInstallMessageHandler(m_previous); }

    QStringList all() const
    {
        QMutexLocker locker(&lock());
        return lines().mid(m_first);
    }
    // The end lines, as "<id> <kind> <outcome>", checked against the exact form.
    QStringList endLines() const
    {
        static const QRegularExpression form(QStringLiteral(
            "^capture op=(\\d+) kind=(\\S+) outcome=(\\S+) duration=\\d+\\.\\d\\d$"));
        QStringList ends;
        for (const QString &line : all()) {
            if (!line.startsWith(QLatin1String("capture op=")))
                continue;
            const QRegularExpressionMatch match = form.match(line);
            // "capture op=3 kind=region outcome=done duration=0.25" gives "3 region done". With
            // duration=0.5 the line is kept as malformed, so a comparison fails and shows its
            // text.
            ends.append(match.hasMatch()
                    ? match.captured(1) + u' ' + match.captured(2) + u' ' + match.captured(3)
                    : QStringLiteral("malformed: ") + line);
        }
        return ends;
    }
    bool contains(const QString &line) const { return all().contains(line); }

private:
    // Messages can arrive on any thread, so the shared list is touched only under this mutex.
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // The category may be null, which counts as empty here. Other categories are not passed on
        // to the previous handler.
        const QByteArray category(context.category ? context.category : "");
        if (category != "coord" && category != "selection")
            return;
        QMutexLocker locker(&lock());
        lines().append(message);
    }

    qsizetype m_first = 0;
    QtMessageHandler m_previous = nullptr;
};
