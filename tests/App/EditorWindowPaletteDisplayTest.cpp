#include "Quillet/App/LeftToolPaletteView.h"

#include "Support/XdotoolDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString xdotoolOutput(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The tool the running application's canvas last switched to, as it stored it.
QString storedTool(const QString &configHome)
{
    QFile file(configHome + QStringLiteral("/Quillet/preferences.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("lastTool"))
        .toString();
}

} // namespace

// The real binary: the palette stands at the window's left edge, and a click on each of its tool
// buttons switches the canvas to that tool.
TEST(EditorWindowPalette, AClickOnEachToolSwitchesTheCanvasTool)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"));
    ASSERT_TRUE(app.waitForStarted(5000));

    QString window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < 15000) {
        window = xdotoolOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), QStringLiteral("^Quillét$") })
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no window titled Quillét appeared";

    // Tops of the buttons, down the stack from the palette's top edge, which is under the 48-point
    // top bar. The auto-redaction button starts a scan instead of switching tools.
    const std::pair<EditorTool, int> buttons[] = {
        { EditorTool::arrow, 62 },
        { EditorTool::text, 100 },
        { EditorTool::pen, 138 },
        { EditorTool::highlighter, 176 },
        { EditorTool::blur, 214 },
        { EditorTool::crop, 324 },
        { EditorTool::redact, 362 },
        { EditorTool::grabText, 400 },
        { EditorTool::select, 24 },
    };
    for (const auto &[tool, top] : buttons) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        // Left of the chevrons, which overlap the lower-right corners.
        ASSERT_TRUE(xdotool(
            { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("24"),
                QString::number(48 + top + 12), QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(waitUntil([&] { return storedTool(config.path()) == rawValue(tool); }, 15000))
            << "stored: " << storedTool(config.path()).toStdString();
    }

    // A tool letter switches the canvas by itself, and the palette follows: the rectangle lives
    // in the tray, so More lights up in the accent.
    const auto moreLit = [&] {
        const QImage shot
            = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
        const QColor more = shot.pixelColor(11 + 5, 48 + 252 + 17);
        const QColor select = shot.pixelColor(11 + 5, 48 + 24 + 17);
        // Reddish against the lilac chrome: the accent's 0.22 tint, on More and not on Select.
        return more.red() - more.blue() > 15 && select.blue() > select.red();
    };
    EXPECT_FALSE(moreLit());
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("r") }));
    EXPECT_TRUE(
        waitUntil([&] { return storedTool(config.path()) == QStringLiteral("rect"); }, 15000));
    EXPECT_TRUE(waitUntil(moreLit, 15000));

    app.terminate();
    if (!app.waitForFinished(5000))
        app.kill();
}
