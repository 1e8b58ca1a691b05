#include "Support/ApplicationLaunch.h"
#include "Support/X11Desktop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

// bin/quillet as a user meets it: openbox managing its window, xcompmgr compositing, and pictures
// of every kind as ImageMagick writes them, brought in through the doors a user opens (the share
// handoff, the clipboard, a pasted file URL). Each must land as a note of the picture's size that
// copies back with the picture's own pixels, and the application must stay up throughout.

namespace {

using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;

// Debian's ImageMagick itself, not whatever else may be called convert on PATH.
const QString kConvert = QStringLiteral("/usr/bin/convert");

struct Output
{
    int exitCode = -1;
    QByteArray out, err;
};

Output run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError() };
}

// One colour of a picture at a pixel, as 8-bit sRGB with alpha.
struct Rgba
{
    int r = 0, g = 0, b = 0, a = 0;
};

// The colour ImageMagick reads at (x, y) of its own file: what the note must show there.
std::optional<Rgba> colourByImageMagick(const QString &file, QPoint at)
{
    const Output output = run(kConvert,
        { file + QStringLiteral("[0]"), QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
            QStringLiteral("-alpha"), QStringLiteral("on"), QStringLiteral("-crop"),
            QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("+repage"),
            QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("txt:-") });
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral(R"(0,0: \((\d+),(\d+),(\d+),(\d+)\))"))
              .match(QString::fromLatin1(output.out));
    if (!match.hasMatch())
        return std::nullopt;
    return Rgba { match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
        match.captured(4).toInt() };
}

::testing::AssertionResult near(const QImage &image, QPoint at, const Rgba &expected, int slack)
{
    const QColor got = image.pixelColor(at);
    const bool close = std::abs(got.red() - expected.r) <= slack
        && std::abs(got.green() - expected.g) <= slack && std::abs(got.blue() - expected.b) <= slack
        && std::abs(got.alpha() - expected.a) <= slack;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "at " << at.x() << "," << at.y() << ": got (" << got.red() << "," << got.green() << ","
        << got.blue() << "," << got.alpha() << "), ImageMagick reads (" << expected.r << ","
        << expected.g << "," << expected.b << "," << expected.a << ")";
}

// The running application on an X session with a window manager and a compositor.
class RealContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(kConvert))
            GTEST_SKIP() << "ImageMagick is in scripts/packages.txt";
        ASSERT_TRUE(windowManager.ready()) << "openbox is in scripts/packages.txt";
        ASSERT_TRUE(compositor.ready()) << "xcompmgr is in scripts/packages.txt";
        environment = user.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        launch.emplace(environment);
        ASSERT_TRUE(eventually([&] { return !window().isEmpty(); })) << launch->log().toStdString();
        pictures = user.path("cache") + QStringLiteral("/pictures");
        ASSERT_TRUE(QDir().mkpath(pictures));
        // A green field with a white box and a half-transparent red one.
        base = pictures + QStringLiteral("/base.png");
        ASSERT_EQ(
            run(kConvert,
                { QStringLiteral("-size"), QStringLiteral("300x200"), QStringLiteral("xc:#20a060"),
                    QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-draw"),
                    QStringLiteral("rectangle 20,20 120,90"), QStringLiteral("-fill"),
                    QStringLiteral("#e0302080"), QStringLiteral("-draw"),
                    QStringLiteral("rectangle 160,110 280,180"), base })
                .exitCode,
            0);
    }

    void TearDown() override
    {
        if (launch) {
            EXPECT_TRUE(launch->quit()) << launch->log().toStdString();
        }
    }

    // The editor window, found by its title among this process's visible windows.
    QString window()
    {
        const QStringList ids = QString::fromUtf8(
            run(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(launch->pid()), QString() })
                .out)
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), id })
                    .out.trimmed()
                == "Quillét")
                return id;
        }
        return {};
    }

    // Presses a key in the editor window with the window manager's focus on it.
    bool keyInWindow(const QString &key)
    {
        const QString id = window();
        return !id.isEmpty()
            && run(QStringLiteral("xdotool"),
                   { QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                       QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key })
                   .exitCode
            == 0;
    }

    // ImageMagick writes the base picture in that form.
    QString write(const QString &name, const QStringList &options)
    {
        const QString file = pictures + QLatin1Char('/') + name;
        const QStringList arguments = QStringList { base } + options + QStringList { file };
        const Output output = run(kConvert, arguments);
        EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
        return file;
    }

    QString activeId() const
    {
        QFile marker(user.path("data") + QStringLiteral("/Quillet/sessions/active.uuid"));
        return marker.open(QIODevice::ReadOnly) ? QString::fromLatin1(marker.readAll().trimmed())
                                                : QString();
    }

    // Waits for a new note (another active id than `before`) saved at that point size.
    ::testing::AssertionResult landed(const QString &before, QSize points)
    {
        QJsonObject session;
        const bool ok = eventually([&] {
            launch->lines();
            if (activeId() == before)
                return false;
            session = user.activeSession();
            const QJsonObject size = session.value(QStringLiteral("pointSize")).toObject();
            return size.value(QStringLiteral("w")).toDouble() == points.width()
                && size.value(QStringLiteral("h")).toDouble() == points.height();
        });
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "no note of " << points.width() << " x " << points.height() << " landed; last "
            << QJsonDocument(session).toJson(QJsonDocument::Compact).toStdString() << "\n"
            << launch->log().toStdString();
    }

    // Ctrl+C in the window, and the PNG the clipboard then holds.
    QImage copied()
    {
        // Something else on the clipboard first, so that only this copy can answer.
        run(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") },
            QProcessEnvironment::systemEnvironment(), "before the copy");
        if (!keyInWindow(QStringLiteral("ctrl+c")))
            return {};
        QImage image;
        eventually([&] {
            const Output output = run(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                    QStringLiteral("image/png"), QStringLiteral("-o") });
            image = output.exitCode == 0 ? QImage::fromData(output.out, "PNG") : QImage();
            return !image.isNull();
        });
        return image;
    }

    // The note copies back as the file's own pixels at the named points.
    void expectPixelsOf(const QString &file, const QImage &image, int slack)
    {
        ASSERT_FALSE(image.isNull()) << "nothing was copied";
        for (const QPoint at : { QPoint(60, 50), QPoint(200, 60), QPoint(220, 150) }) {
            const std::optional<Rgba> expected = colourByImageMagick(file, at);
            ASSERT_TRUE(expected);
            EXPECT_TRUE(near(image, at, *expected, slack));
        }
    }

    bool running() { return launch->process().state() == QProcess::Running; }

    X11Desktop::WindowManager windowManager;
    X11Desktop::Compositor compositor;
    FreshUser user;
    QProcessEnvironment environment;
    std::optional<ApplicationTesting::Launch> launch;
    QString pictures, base;
};

struct Kind
{
    const char *name;
    const char *file;
    QStringList options;
    int slack; // lossy formats move colours a little
};

} // namespace

TEST_F(RealContent, EveryKindOfPictureSharedLandsAtItsSizeAndCopiesBackItsPixels)
{
    const Kind kinds[] = {
        { "palette PNG", "palette.png", { "-define", "png:format=png8" }, 2 },
        { "4-bit palette PNG", "palette4.png",
            { "-colors", "8", "-define", "png:color-type=3", "-define", "png:bit-depth=4" }, 2 },
        { "1-bit grey PNG", "mono.png",
            { "-monochrome", "-define", "png:color-type=0", "-define", "png:bit-depth=1" }, 2 },
        { "8-bit grey PNG", "grey8.png",
            { "-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-depth",
                "8" },
            2 },
        { "16-bit grey PNG", "grey16.png",
            { "-alpha", "off", "-colorspace", "Gray", "-define", "png:color-type=0", "-depth",
                "16" },
            2 },
        { "grey and alpha PNG", "greyalpha.png",
            { "-colorspace", "Gray", "-define", "png:color-type=4", "-depth", "8" }, 2 },
        { "16-bit RGB PNG", "rgb16.png",
            { "-alpha", "off", "-define", "png:color-type=2", "-depth", "16" }, 2 },
        { "16-bit RGBA PNG", "rgba16.png", { "-define", "png:color-type=6", "-depth", "16" }, 2 },
        { "interlaced PNG", "interlaced.png", { "-interlace", "PNG" }, 2 },
        { "baseline JPEG", "baseline.jpg", { "-quality", "92" }, 10 },
        { "progressive JPEG", "progressive.jpg", { "-quality", "92", "-interlace", "JPEG" }, 10 },
        { "CMYK JPEG", "cmyk.jpg", { "-colorspace", "CMYK", "-quality", "92" }, 12 },
        { "GIF", "picture.gif", {}, 12 },
        { "TIFF", "picture.tiff", {}, 2 },
        { "WebP", "picture.webp", { "-define", "webp:lossless=true" }, 2 },
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString file = write(QString::fromLatin1(kind.file), kind.options);
        const QString before = activeId();
        const Output share = run(ApplicationTesting::sharePath(), { file }, environment);
        ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();
        // One image pixel per device pixel on this scale-1 display.
        ASSERT_TRUE(landed(before, QSize(300, 200)));
        expectPixelsOf(file, copied(), kind.slack);
        ASSERT_TRUE(running()) << launch->log().toStdString();
    }
}

TEST_F(RealContent, PastedPicturesAndFileURLsLand)
{
    // Picture data on the clipboard, as an image viewer's copy puts it there.
    for (const char *name : { "palette.png", "grey16.png" }) {
        SCOPED_TRACE(name);
        const QString file = write(QString::fromLatin1(name),
            QString::fromLatin1(name).startsWith(u"palette")
                ? QStringList { QStringLiteral("-define"), QStringLiteral("png:format=png8") }
                : QStringList { QStringLiteral("-colorspace"), QStringLiteral("Gray"),
                    QStringLiteral("-depth"), QStringLiteral("16") });
        QFile png(file);
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        ASSERT_EQ(run(QStringLiteral("xclip"),
                      { QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i") },
                      QProcessEnvironment::systemEnvironment(), png.readAll())
                      .exitCode,
            0);
        const QString before = activeId();
        ASSERT_TRUE(keyInWindow(QStringLiteral("ctrl+v")));
        ASSERT_TRUE(landed(before, QSize(300, 200)));
        expectPixelsOf(file, copied(), 2);
        ASSERT_TRUE(running()) << launch->log().toStdString();
    }

    // A file manager's copy of a CMYK JPEG: its URL.
    const QString cmyk = write(QStringLiteral("cmyk.jpg"),
        { QStringLiteral("-colorspace"), QStringLiteral("CMYK"), QStringLiteral("-quality"),
            QStringLiteral("92") });
    ASSERT_EQ(run(QStringLiteral("xclip"),
                  { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                      QStringLiteral("text/uri-list"), QStringLiteral("-i") },
                  QProcessEnvironment::systemEnvironment(),
                  QUrl::fromLocalFile(cmyk).toEncoded() + "\r\n")
                  .exitCode,
        0);
    const QString before = activeId();
    ASSERT_TRUE(keyInWindow(QStringLiteral("ctrl+v")));
    ASSERT_TRUE(landed(before, QSize(300, 200)));
    expectPixelsOf(cmyk, copied(), 12);
    ASSERT_TRUE(running()) << launch->log().toStdString();
}
