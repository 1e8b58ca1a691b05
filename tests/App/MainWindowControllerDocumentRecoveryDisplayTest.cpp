#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Recents/SessionStore.h"

#include "Recents/SessionStoreTesting.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

bool pollFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// The application as the user starts it, with its data and settings in the test's folders.
class Editor
{
public:
    Editor(const QString &dataHome, const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"));
    }
    ~Editor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    // Ends the process the hard way: nothing of the application runs on the way out.
    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

struct WindowGeometry
{
    QString id;
    QPoint origin;
    QSize size;
};

// The first visible window whose title matches, with where it is.
std::optional<WindowGeometry> findWindow(const QString &titlePattern, int milliseconds)
{
    QString id;
    pollFor(
        [&] {
            id = xdotool({ "search", "--onlyvisible", "--name", titlePattern }).section('\n', 0, 0);
            return !id.isEmpty();
        },
        milliseconds);
    if (id.isEmpty())
        return std::nullopt;
    const QString shell = xdotool({ "getwindowgeometry", "--shell", id });
    const auto value = [&](const char *key) {
        const QRegularExpression pattern(
            QStringLiteral("^%1=(-?\\d+)$").arg(key), QRegularExpression::MultilineOption);
        return pattern.match(shell).captured(1).toInt();
    };
    return WindowGeometry { id, QPoint(value("X"), value("Y")),
        QSize(value("WIDTH"), value("HEIGHT")) };
}

// Draws a rectangle with the canvas's own tool letter and a drag, in window pixels.
void drawRectangle(const WindowGeometry &window, QPoint from, QPoint to)
{
    const QPoint a = window.origin + from;
    const QPoint b = window.origin + to;
    xdotool({ "mousemove", "--sync", QString::number(a.x()), QString::number(a.y()) });
    xdotool({ "click", "1" });
    xdotool({ "key", "r" });
    xdotool({ "mousedown", "1" });
    for (int step = 1; step <= 5; ++step) {
        const QPoint p = a + (b - a) * step / 5;
        xdotool({ "mousemove", "--sync", QString::number(p.x()), QString::number(p.y()) });
    }
    xdotool({ "mouseup", "1" });
}

int layerCount(const QString &sessionFile)
{
    return jsonObjectAt(sessionFile)[QStringLiteral("layers")].toArray().size();
}

} // namespace

// The editor is killed with SIGKILL while a note is open and edited; the next launch restores the
// last autosave silently, picture, margin and layers, and goes on editing the same note.
TEST(MainWindowControllerDocumentRecovery, AKilledEditorComesBackWithItsLastAutosave)
{
    TemporaryDataHome home;
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());

    // A note that an earlier run left open: 600 x 400 points with a rectangle reaching into a
    // margin on the left, the margin the canvas grows for it.
    const QUuid id = QUuid::createUuid();
    const ScreenshotImage seedPicture = solidPicture(600, 400, 1, 0xff3366cc);
    const auto reachingOut = std::make_shared<RectLayer>(QPointF(-40, 20), QPointF(80, 60));
    CanvasPadding margin;
    {
        CanvasView probe(seedPicture);
        probe.addLayer(reachingOut);
        probe.expandIfNeeded();
        margin = probe.canvasPadding();
    }
    ASSERT_GT(margin.left, 40);
    QJsonArray marginArray;
    for (const int64_t side : margin.array())
        marginArray.append(qint64(side));
    {
        SessionStore store;
        ASSERT_TRUE(
            store.saveSync(id, "Harbour", seedPicture, { reachingOut }, std::nullopt, margin));
        store.markActive(id);
    }
    const QString folder = home.sessionsPath() + "/" + id.toString(QUuid::WithoutBraces).toUpper();
    const QString sessionFile = folder + "/session.json";

    for (int launch = 1; launch <= 2; ++launch) {
        Editor editor(home.path(), config.path());
        ASSERT_TRUE(editor.started());
        // The silent restore flashes the title.
        const std::optional<WindowGeometry> window
            = findWindow(QStringLiteral("Recovered last session"), 20000);
        ASSERT_TRUE(window) << "launch " << launch << ": no restored window";

        // The stage's middle is the picture's middle; each launch draws one more rectangle.
        const QPoint middle(
            56 + (window->size.width() - 56) / 2, 48 + (window->size.height() - 48) / 2);
        const QPoint start = middle + QPoint(-200 + 120 * launch, -120);
        drawRectangle(*window, start, start + QPoint(80, 50));
        ASSERT_TRUE(pollFor([&] { return layerCount(sessionFile) == 1 + launch; }, 10000))
            << "launch " << launch << ": layers on disk " << layerCount(sessionFile);

        editor.killHard();
        const QJsonObject session = jsonObjectAt(sessionFile);
        EXPECT_EQ(session["canvasPadding"].toArray(), marginArray);
        EXPECT_EQ(session["filename"].toString(), "Harbour");
        QImageReader base(folder + "/base.png");
        const QImage picture = base.read();
        EXPECT_EQ(picture.size(), QSize(600, 400));
        EXPECT_EQ(picture.pixelColor(300, 200), QColor(0x33, 0x66, 0xcc));
        // Killed, not quit: the note is still marked open for the next launch.
        EXPECT_EQ(fileBytes(home.sessionsPath() + "/active.uuid").trimmed(),
            id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    }
}
