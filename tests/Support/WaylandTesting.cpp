/*
 * Drives a sway session from the tests by running grim and swaymsg as child processes, and judges
 * the result by the pixels on the outputs. Each child gets the cleaned environment from
 * sessionEnvironment(). PatternWindows keeps the window process alive, and patternsSettled() can
 * succeed only while its windows are up, so setOutputScales() needs a living PatternWindows.
 */
#include "Support/WaylandTesting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace WaylandTesting {

// Looks only at the two variables and connects to nothing; an empty value counts as unset.
bool sessionAvailable()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
}

QProcessEnvironment sessionEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // The test binary's main sets this to xcb or offscreen, and a child would inherit it.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

QImage grim(const QStringList &arguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.png"));
    QProcess process;
    process.setProcessEnvironment(sessionEnvironment());
    process.start(QStringLiteral("grim"), arguments + QStringList { path });
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    // The pixels are in memory before dir deletes the file on return. An unreadable file gives a
    // null image, which stays null through the conversion.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

bool swaymsg(const QString &command)
{
    QProcess process;
    process.setProcessEnvironment(sessionEnvironment());
    process.start(QStringLiteral("swaymsg"), { command });
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool waitUntil(const std::function<bool()> &check, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (check())
            return true;
        // The time is looked at only after a failed check, so check runs at least once, and a slow
        // one can overrun the limit.
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
}

bool patternsSettled()
{
    const auto pictures = [] {
        return std::make_pair(grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-1") }),
            grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-2") }));
    };
    const auto [left, right] = pictures();
    if (left.isNull() || right.isNull())
        return false;
    // Sampling at fractions of the size works at any resolution: 640 × 480 is read at (160, 240)
    // and (480, 240), well clear of the checkerboard.
    const bool coloured = left.pixel(left.width() / 4, left.height() / 2) == qRgb(255, 0, 0)
        && left.pixel(left.width() * 3 / 4, left.height() / 2) == qRgb(0, 0, 255)
        && right.pixel(right.width() / 2, right.height() / 4) == qRgb(0, 255, 0)
        && right.pixel(right.width() / 2, right.height() * 3 / 4) == qRgb(255, 255, 0);
    if (!coloured)
        return false;
    // A window redraws at a new scale a moment after its output changes.
    QThread::msleep(300);
    // A failed second grab is null and so differs from the first, which also counts as unsettled.
    return pictures() == std::make_pair(left, right);
}

PatternWindows::PatternWindows()
{
    QProcessEnvironment environment = sessionEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_wayland_pattern_window"));
    if (!m_process.waitForStarted(5000))
        return;
    // Readiness is judged from the outputs, not from the line the child prints.
    m_shown = waitUntil(patternsSettled, 10000);
}

PatternWindows::~PatternWindows()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

// Positions are in scaled points, so at left scale 2 output 2 starts at 640 / 2 = 320. left must
// not be 0. If the second command fails, the first one's change stays.
bool setOutputScales(int left, int right)
{
    if (!swaymsg(QStringLiteral("output HEADLESS-1 scale %1 position 0 0").arg(left))
        || !swaymsg(QStringLiteral("output HEADLESS-2 scale %1 position %2 0")
                        .arg(right)
                        .arg(kLeftOutputPixelWidth / left)))
        return false;
    return waitUntil(patternsSettled);
}

} // namespace WaylandTesting
