#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Recents/SessionStore.h"

#include "Recents/SessionStoreTesting.h"
#include "Support/ApplicationLaunch.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using ApplicationTesting::outputOf;

QString xdotool(const QStringList &arguments)
{
    return outputOf(QStringLiteral("xdotool"), arguments);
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

// Draws a rectangle with the canvas's own tool letter and a drag, in window pixels. The click
// that gives the canvas the keyboard lands where the rectangle starts, on nothing yet.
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

// What the store holds of the note at one moment: when it was saved and how many layers it had.
struct SavedState
{
    qint64 savedAtMs = 0;
    int layers = -1;
};

SavedState savedState(const QString &sessionFile)
{
    const QJsonObject session = jsonObjectAt(sessionFile);
    if (session.isEmpty())
        return {};
    return { qint64(std::llround(session["savedAt"].toDouble() * 1000)),
        int(session["layers"].toArray().size()) };
}

} // namespace

// The editor is killed with SIGKILL at random moments while a big note (2880 x 1800 pixels with
// 180 layers) is edited continuously, an edit every 0.5 to 3 seconds. Every edit is on disk
// within 5 seconds, whatever the rhythm; each kill loses nothing older than that; and the next
// launch restores the last autosave silently, picture, margin and layers, and edits on.
TEST(MainWindowControllerDocumentRecovery, AKilledEditorComesBackWithItsLastAutosave)
{
    TemporaryDataHome home;
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);

    // A note that an earlier run left open: 1440 x 900 points at scale 2, a rectangle reaching
    // into a margin on the left (the margin the canvas grows for it), and 179 more down its right
    // side, away from where the test draws.
    const QUuid id = QUuid::createUuid();
    const ScreenshotImage seedPicture = solidPicture(2880, 1800, 2, 0xff3366cc);
    LayerList layers { std::make_shared<RectLayer>(QPointF(-40, 20), QPointF(80, 60)) };
    for (int i = 0; layers.size() < 180; ++i) {
        const QPointF corner(1010 + (i % 6) * 70, 20 + (i / 6) * 29);
        layers.push_back(std::make_shared<RectLayer>(corner, corner + QPointF(40, 15)));
    }
    CanvasPadding margin;
    {
        CanvasView probe(seedPicture);
        probe.addLayer(layers.front());
        probe.expandIfNeeded();
        margin = probe.canvasPadding();
    }
    ASSERT_GT(margin.left, 40);
    QJsonArray marginArray;
    for (const int64_t side : margin.array())
        marginArray.append(qint64(side));
    {
        SessionStore store;
        ASSERT_TRUE(store.saveSync(id, "Harbour", seedPicture, layers, std::nullopt, margin));
        store.markActive(id);
    }
    const QString folder = home.sessionsPath() + "/" + id.toString(QUuid::WithoutBraces).toUpper();
    const QString sessionFile = folder + "/session.json";

    constexpr qint64 kMostWorkLostMs = 5000;
    int cell = 0;
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(testing::Message() << "launch " << launch);
        const int base = savedState(sessionFile).layers;
        ASSERT_GE(base, 180);
        Editor editor(home.path(), config.path());
        ASSERT_TRUE(editor.started());
        // The silent restore flashes the title.
        const std::optional<WindowGeometry> window
            = findWindow(QStringLiteral("Recovered last session"), 30000);
        ASSERT_TRUE(window) << "no restored window";

        // Edits at random moments; between them the store is watched, so that each edit's first
        // save is known by the time it carries.
        const int edits = 8 + int(random.bounded(8));
        std::vector<qint64> editedAt;
        std::vector<SavedState> history;
        const auto watchFor = [&](qint64 milliseconds) {
            QElapsedTimer clock;
            clock.start();
            do {
                const SavedState state = savedState(sessionFile);
                if (state.layers >= 0 && (history.empty() || state.layers != history.back().layers))
                    history.push_back(state);
                QThread::msleep(25);
            } while (clock.elapsed() < milliseconds);
        };
        for (int edit = 0; edit < edits; ++edit, ++cell) {
            // Cells of a grid in the upper stage, a new one for every edit of the test, apart
            // enough that no press meets the last rectangle's handles, and clear of the margin,
            // which a rectangle reaching into would grow (moving everything drawn before).
            const QPoint start(220 + (cell % 12) * 70, 120 + (cell / 12) * 60);
            drawRectangle(*window, start, start + QPoint(30, 20));
            editedAt.push_back(QDateTime::currentMSecsSinceEpoch());
            watchFor(edit + 1 < edits ? 500 + random.bounded(2500) : random.bounded(3000));
        }
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        editor.killHard();
        history.push_back(savedState(sessionFile));

        // Every edit old enough at the kill is on disk, and each came there within the bound.
        const SavedState last = history.back();
        // The run in the failure messages: edits and saves in milliseconds from the first edit.
        QString run = QStringLiteral("edits at");
        for (const qint64 at : editedAt)
            run += QStringLiteral(" %1").arg(at - editedAt.front());
        run += QStringLiteral("; layers saved");
        for (const SavedState &state : history)
            run += QStringLiteral(" %1 at %2")
                       .arg(state.layers - base)
                       .arg(state.savedAtMs - editedAt.front());
        run += QStringLiteral("; killed at %1").arg(killedAt - editedAt.front());
        SCOPED_TRACE(run.toStdString());
        int oldEnough = 0;
        for (const qint64 at : editedAt)
            oldEnough += at <= killedAt - kMostWorkLostMs ? 1 : 0;
        EXPECT_GE(last.layers, base + oldEnough)
            << oldEnough << " edits older than 5 s, " << last.layers - base << " on disk";
        for (int edit = 0; edit < edits; ++edit) {
            const auto saved = std::find_if(history.begin(), history.end(),
                [&](const SavedState &state) { return state.layers >= base + edit + 1; });
            if (saved == history.end()) {
                EXPECT_GT(editedAt[edit], killedAt - kMostWorkLostMs) << "edit " << edit << " lost";
                continue;
            }
            EXPECT_LE(saved->savedAtMs - editedAt[edit], kMostWorkLostMs)
                << "edit " << edit << " waited " << saved->savedAtMs - editedAt[edit] << " ms";
        }

        const QJsonObject session = jsonObjectAt(sessionFile);
        EXPECT_EQ(session["canvasPadding"].toArray(), marginArray);
        EXPECT_EQ(session["filename"].toString(), "Harbour");
        QImageReader reader(folder + "/base.png");
        const QImage picture = reader.read();
        EXPECT_EQ(picture.size(), QSize(2880, 1800));
        EXPECT_EQ(picture.pixelColor(1440, 900), QColor(0x33, 0x66, 0xcc));
        // Killed, not quit: the note is still marked open for the next launch.
        EXPECT_EQ(fileBytes(home.sessionsPath() + "/active.uuid").trimmed(),
            id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    }
}
