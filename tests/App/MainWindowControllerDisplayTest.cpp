/*
 * These tests drive the built editor as a separate process on an X display, so what they know of
 * it comes from window titles, screen pixels, the clipboard and files on disk. Each test makes
 * temporary folders, starts the process, finds its window by title and then sends input through
 * xdotool. The two processes run side by side, so steps that take time are polled instead of
 * assumed finished. Click and sample positions are fixed numbers that hold only for the 1100 x 720
 * window checked at the start of the first test.
 */
#include "Support/PixelAssertions.h"
#include "Support/XdotoolDriver.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

// The real bin/quillet on the real X server, driven with xdotool as a person would: the editor
// window's views where they belong, a tool picked from the palette, a stroke drawn, undone and
// redone, the note copied and saved.

namespace {

// Runs one xdotool command and returns its trimmed standard output. The text is empty when the
// tool printed nothing, for instance when a search matched no window, so callers treat empty as
// "not yet".
QString xdotoolOutput(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Repeats the search until a visible window's title matches the pattern or the time is up, and
// returns an empty string on a timeout. Titles change while the editor runs, so callers anchor the
// pattern with ^ and $ where the plain title must be told from one with a message added.
QString findWindow(const QString &namePattern, int milliseconds = 15000)
{
    QString window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < milliseconds) {
        // A search can print several window ids, one a line; the first is taken.
        window = xdotoolOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), namePattern })
                     .section(QLatin1Char('\n'), 0, 0);
        // qWait keeps this process's own events running during the pause, which a plain sleep
        // would not.
        if (window.isEmpty())
            QTest::qWait(100);
    }
    return window;
}

// Reads the frame from xdotool's text output. Positions may be negative, sizes may not, and the
// patterns differ accordingly. If either part is missing the result is an empty rectangle, so a
// comparison with an expected size fails instead of passing on half an answer.
QRect windowGeometry(const QString &window)
{
    const QString text = xdotoolOutput({ QStringLiteral("getwindowgeometry"), window });
    const QRegularExpressionMatch position
        = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
    if (!position.hasMatch() || !size.hasMatch())
        return {};
    return QRect(position.captured(1).toInt(), position.captured(2).toInt(),
        size.captured(1).toInt(), size.captured(2).toInt());
}

// Owns one run of the editor: the constructor launches it and the destructor ends it, so a scope
// decides how long the process lives.
class EditorApplication
{
public:
    EditorApplication(const QString &configHome, const QString &dataHome)
    {
        // The inherited environment is kept because the child needs DISPLAY and the like. Only the
        // platform, forced to X11 so that xdotool can see the window, and the two folders are
        // replaced, which keeps the run away from the user's own settings and notes.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"));
    }
    ~EditorApplication()
    {
        // A polite termination comes first, and the kill follows only if the process is still
        // there after five seconds. The last wait collects the process before QProcess itself is
        // destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // True once the process runs, which is earlier than its window; findWindow has to follow.
    bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

// Must run before the editor is launched. The file is closed when the function returns, so the new
// process finds complete JSON.
void writePreferences(const QString &configHome, const QJsonObject &values)
{
    QDir().mkpath(configHome + QStringLiteral("/Quillet"));
    QFile file(configHome + QStringLiteral("/Quillet/preferences.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(values).toJson());
}

// Window id 0 means the whole screen, so the frame is in screen coordinates and anything lying
// over the editor would be in the picture. Pixel (0, 0) of the result is the frame's top left
// corner, which lets the same points serve for clicks and for sampling.
QImage grab(const QRect &frame)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

// Clicks and drags in window coordinates.
bool clickAt(const QString &window, QPoint at)
{
    return xdotool(
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
}

// Sends press, moves and release as one xdotool command. The eight moves are 0.03 seconds apart,
// so the editor receives a path and not a jump: from (200, 250) to (400, 250) they land at x =
// 225, 250, 275 and so on, with step 4 on the sampled point (300, 250).
bool dragAcross(const QString &window, QPoint from, QPoint to)
{
    QStringList arguments { QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
        QStringLiteral("1") };
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        arguments << QStringLiteral("sleep") << QStringLiteral("0.03")
                  << QStringLiteral("mousemove") << QStringLiteral("--window") << window
                  << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return xdotool(arguments);
}

const QColor kLightChrome(0xEC, 0xE8, 0xF4);
const QColor kDarkChrome(0x2F, 0x26, 0x48);
const QColor kAccent(0xFF, 0x6B, 0x4A);
const QColor kStrokeRed = QColor::fromRgbF(0.92, 0.18, 0.18);

} // namespace

TEST(MainWindowControllerOnScreen, PickDrawUndoCopyAndSaveInTheRealWindow)
{
    QTemporaryDir config;
    QTemporaryDir data;
    QTemporaryDir saves;
    writePreferences(config.path(), { { QStringLiteral("saveLocation"), saves.path() } });
    EditorApplication app(config.path(), data.path());
    ASSERT_TRUE(app.started());
    const QString window = findWindow(QStringLiteral("^Quillét$"));
    ASSERT_FALSE(window.isEmpty()) << "no window titled Quillét appeared";
    const QRect frame = windowGeometry(window);
    ASSERT_EQ(frame.size(), QSize(1100, 720));
    // A visible window may not have painted yet; the first grab needs its finished contents.
    QTest::qWait(500);

    // The named pixels: palette and top bar in the chrome colour, Copy in the accent, the blank
    // canvas white in the middle of the dark stage.
    const QPoint palette(6, 660);
    const QPoint topBar(300, 8);
    const QPoint copyButton(1049, 32);
    const QPoint stage(62, 700);
    const QPoint canvasPoint(300, 250);
    QImage shot = grab(frame);
    ASSERT_FALSE(shot.isNull());
    // The theme follows the desktop, so the palette's brightness picks which colour to expect. The
    // light chrome has a grey value of 235 and the dark one 46, well to either side of 128. The
    // top bar must then match the same theme.
    const QColor chrome = qGray(shot.pixel(palette)) > 128 ? kLightChrome : kDarkChrome;
    EXPECT_TRUE(pixelNear(shot, palette, chrome, 6));
    EXPECT_TRUE(pixelNear(shot, topBar, chrome, 6));
    EXPECT_TRUE(pixelNear(shot, copyButton, kAccent, 12));
    EXPECT_TRUE(pixelNear(shot, stage, QColor::fromRgbF(0.13, 0.13, 0.13), 6)
        || pixelNear(shot, stage, QColor::fromRgbF(0.10, 0.10, 0.10), 6));
    EXPECT_TRUE(pixelNear(shot, canvasPoint, Qt::white, 4));

    // The pen from the palette (its button 138 points down the palette, under the top bar), then
    // a stroke across the canvas.
    ASSERT_TRUE(clickAt(window, QPoint(24, 48 + 138 + 12)));
    ASSERT_TRUE(dragAcross(window, QPoint(200, 250), QPoint(400, 250)));
    // Each try grabs the screen again, since the stroke appears only after the other process has
    // handled the input and repainted.
    ASSERT_TRUE(waitUntil([&] { return pixelNear(grab(frame), canvasPoint, kStrokeRed, 40); }))
        << "no stroke drawn";

    // No window is named here, so the key goes to whichever window has the focus.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+z") }));
    EXPECT_TRUE(waitUntil([&] { return pixelNear(grab(frame), canvasPoint, Qt::white, 4); }))
        << "undo left the stroke";
    // The top bar's redo button, in its place right of undo.
    ASSERT_TRUE(clickAt(window, QPoint(876, 24)));
    EXPECT_TRUE(waitUntil([&] { return pixelNear(grab(frame), canvasPoint, kStrokeRed, 40); }))
        << "redo did not bring the stroke back";

    // Copy: the PNG reaches this process's clipboard through the X server.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(clickAt(window, QPoint(600, 500)));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+c") }));
    QImage copied;
    EXPECT_TRUE(waitUntil(
        [&] {
            // The text set above has no image/png format, so this stays false until the editor's
            // copy has replaced it. An image left from before the test cannot pass for the result.
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            if (!mime || !mime->hasFormat(QStringLiteral("image/png")))
                return false;
            copied = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
            return !copied.isNull();
        },
        5000));
    // The picture is 1000 x 600 points at two pixels a point. Centred in the 1044 x 672 stage
    // beside the 56-point palette and under the 48-point bar, it starts at (78, 84). Window point
    // (300, 250) is therefore picture point (222, 166), and pixel (444, 332).
    ASSERT_EQ(copied.size(), QSize(2000, 1200));
    // Canvas point (300, 250) of the window is picture point (222, 166) from the top-left.
    EXPECT_TRUE(pixelNear(copied, QPoint(444, 332), kStrokeRed, 40));

    // Save with Ctrl+S into the stored save folder, named in the dialog.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+s") }));
    const QString dialog = findWindow(QStringLiteral("^Save Quillét screenshot$"), 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    QTest::qWait(300);
    // Selects the suggested name so that the typed one replaces it. Only "drawn" is typed; the
    // .png on disk is the application's addition.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("drawn") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    const QString saved = saves.filePath(QStringLiteral("drawn.png"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(saved); }, 5000)) << "nothing saved";
    EXPECT_FALSE(findWindow(QStringLiteral("^Quillét — Saved to drawn.png ✓$"), 3000).isEmpty());
    QImage file;
    // The file can exist before its last byte is written, so loading is retried until it decodes.
    ASSERT_TRUE(waitUntil([&] { return file.load(saved) && !file.isNull(); }));
    EXPECT_TRUE(pixelNear(file, QPoint(444, 332), kStrokeRed, 40));
    // Far from the stroke, which covers x from about 244 to 644 in these pixels, the picture must
    // still be blank.
    EXPECT_TRUE(pixelNear(file, QPoint(1800, 1100), Qt::white, 4));
    // The title comes back.
    EXPECT_FALSE(findWindow(QStringLiteral("^Quillét$"), 4000).isEmpty());
}

TEST(MainWindowControllerOnScreen, TheNextLaunchOpensTheWindowWhereTheLastOneWas)
{
    QTemporaryDir config;
    QTemporaryDir data;
    QRect moved;
    {
        EditorApplication app(config.path(), data.path());
        ASSERT_TRUE(app.started());
        const QString window = findWindow(QStringLiteral("^Quillét$"));
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(xdotool(
            { QStringLiteral("windowmove"), window, QStringLiteral("123"), QStringLiteral("77") }));
        ASSERT_TRUE(xdotool({ QStringLiteral("windowsize"), window, QStringLiteral("1000"),
            QStringLiteral("700") }));
        ASSERT_TRUE(waitUntil([&] { return windowGeometry(window).size() == QSize(1000, 700); }));
        // The frame is read back instead of being taken from the numbers sent, because a window
        // manager may place the window a little differently. Waiting for the size first makes sure
        // the resize has happened.
        moved = windowGeometry(window);
        // The frame is written shortly after the last change.
        const QString file = config.path() + QStringLiteral("/Quillet/preferences.json");
        // The scope's end terminates the first editor, so the stored frame must be on disk before
        // that.
        ASSERT_TRUE(waitUntil(
            [&] {
                QFile prefs(file);
                return prefs.open(QIODevice::ReadOnly)
                    && prefs.readAll().contains("NSWindow Frame DocumentWindow");
            },
            3000));
    }
    EditorApplication again(config.path(), data.path());
    ASSERT_TRUE(again.started());
    const QString window = findWindow(QStringLiteral("^Quillét$"));
    ASSERT_FALSE(window.isEmpty());
    // Compares position and size together, and a window that never reported its geometry would not
    // match.
    EXPECT_EQ(windowGeometry(window), moved);
}
