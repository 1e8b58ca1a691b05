#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Recents/SessionStore.h"

#include "Recents/SessionStoreTesting.h"
#include "Support/ApplicationLaunch.h"
#include "Support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

// The note's life in the real application: the signals that end a session, a disk that fills up
// under it, and pictures shared in every pixel format.

namespace {

using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::indexOf;
using ApplicationTesting::outputOf;

QString xdotool(const QStringList &arguments)
{
    return outputOf(QStringLiteral("xdotool"), arguments);
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString sessionsOf(const FreshUser &user)
{
    return user.path("data") + QStringLiteral("/Quillet/sessions");
}

// A note left open by an earlier run, saved moments ago: the next launch restores it silently.
QUuid leaveNoteOpen(const FreshUser &user)
{
    SessionStore store(user.path("data") + QStringLiteral("/Quillet"));
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(store.saveSync(id, QStringLiteral("Harbour"), solidPicture(600, 400, 1, 0xff3366cc),
        { std::make_shared<RectLayer>(QPointF(400, 300), QPointF(450, 350)) }, std::nullopt, {}));
    store.markActive(id);
    return id;
}

QJsonObject sessionOf(const FreshUser &user, const QUuid &id)
{
    return jsonObjectAt(sessionsOf(user) + QLatin1Char('/') + idText(id) + "/session.json");
}

bool marked(const FreshUser &user, const QUuid &id)
{
    return fileBytes(sessionsOf(user) + "/active.uuid").trimmed() == idText(id).toLatin1();
}

class Launch : public ApplicationTesting::Launch
{
public:
    explicit Launch(const FreshUser &user, const QStringList &arguments = {})
        : ApplicationTesting::Launch(x11(user), arguments)
    { }

    // The visible windows of this process titled "Quillét" (the editor, and a question).
    QStringList windows()
    {
        QStringList titled;
        const QStringList ids
            = xdotool({ "search", "--onlyvisible", "--pid", QString::number(pid()) })
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (xdotool({ "getwindowname", id }).startsWith(QStringLiteral("Quillét")))
                titled << id;
        }
        return titled;
    }
    bool waitForEditor()
    {
        return waitForLineStarting(QStringLiteral("app: NSApp.windows count="), 30000)
            && eventually([&] { return windows().size() == 1; }, 15000);
    }
    // Draws a rectangle on the stage with the tool's letter and a drag, in window pixels.
    void drawRectangle(QPoint from)
    {
        const QString window = windows().value(0);
        const QString shell = xdotool({ "getwindowgeometry", "--shell", window });
        const auto value = [&](const char *key) {
            const QRegularExpression pattern(
                QStringLiteral("^%1=(-?\\d+)$").arg(key), QRegularExpression::MultilineOption);
            return pattern.match(shell).captured(1).toInt();
        };
        const QPoint a = QPoint(value("X"), value("Y")) + from;
        xdotool({ "mousemove", "--sync", QString::number(a.x()), QString::number(a.y()) });
        xdotool({ "click", "1" });
        xdotool({ "key", "r" });
        xdotool({ "mousedown", "1" });
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = a + QPoint(40, 30) * step / 4;
            xdotool({ "mousemove", "--sync", QString::number(p.x()), QString::number(p.y()) });
        }
        xdotool({ "mouseup", "1" });
    }
    // Answers the question on top with a key.
    bool answer(const char *key)
    {
        QString question;
        if (!eventually(
                [&] {
                    const QStringList shown = windows();
                    if (shown.size() < 2)
                        return false;
                    question = shown.last();
                    return true;
                },
                15000))
            return false;
        xdotool({ "windowfocus", "--sync", question });
        xdotool({ "key", "--window", question, QString::fromLatin1(key) });
        return true;
    }

    static QProcessEnvironment x11(const FreshUser &user)
    {
        QProcessEnvironment environment = user.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }
};

struct EndingSignal
{
    int number;
    const char *name;
};

} // namespace

// Closing the terminal (SIGHUP), Ctrl+C in it (SIGINT), SIGQUIT and a logout's SIGTERM all end
// the application as a quit does: the note stays whole on disk, the marker is removed, and the
// exit is clean. The restored note is unchanged, so the quit has nothing to write again.
TEST(ApplicationDocumentLife, EverySignalThatEndsTheSessionQuitsAsAQuitDoes)
{
    for (const EndingSignal ending :
        { EndingSignal { SIGTERM, "SIGTERM" }, EndingSignal { SIGHUP, "SIGHUP" },
            EndingSignal { SIGINT, "SIGINT" }, EndingSignal { SIGQUIT, "SIGQUIT" } }) {
        SCOPED_TRACE(ending.name);
        FreshUser user;
        const QUuid id = leaveNoteOpen(user);
        const double savedBefore = sessionOf(user, id)["savedAt"].toDouble();
        Launch launch(user);
        ASSERT_TRUE(launch.waitForEditor()) << launch.log().toStdString();
        ASSERT_TRUE(launch.lines().contains("main: attemptRecovery: restoring " + idText(id)));

        ::kill(pid_t(launch.pid()), ending.number);
        ASSERT_TRUE(launch.process().waitForFinished(15000));
        EXPECT_EQ(launch.process().exitStatus(), QProcess::NormalExit)
            << launch.log().toStdString();
        EXPECT_EQ(launch.process().exitCode(), 0);
        EXPECT_TRUE(launch.lines().contains(QStringLiteral("app: %1: quitting").arg(ending.name)));
        // Left as it was saved, and nothing left to restore.
        EXPECT_EQ(sessionOf(user, id)["savedAt"].toDouble(), savedBefore);
        EXPECT_EQ(sessionOf(user, id)["layers"].toArray().size(), 1);
        EXPECT_FALSE(QFile::exists(sessionsOf(user) + "/active.uuid"));
    }
}

// The data folder on a disk that fills up: the window says the note could not be saved and why,
// the next edit tries again and says when it worked. A quit that cannot save asks first, and
// once quit anyway leaves the note marked, so the next launch brings back what is on disk.
TEST(ApplicationDocumentLife, AFullDiskIsToldAndAQuitThatCannotSaveKeepsTheNoteMarked)
{
    FreshUser user;
    SmallDisk disk(user.path("data"), 16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs here (needs root): " << disk.error().toStdString();
    const QUuid id = leaveNoteOpen(user);
    std::optional<Launch> launch;
    launch.emplace(user);
    ASSERT_TRUE(launch->waitForEditor()) << launch->log().toStdString();

    const QString failed
        = QStringLiteral("main: autosave: the note could not be saved: No space left on device");
    ASSERT_TRUE(disk.fill());
    launch->drawRectangle(QPoint(350, 250));
    ASSERT_TRUE(launch->waitForLine(failed)) << launch->log().toStdString();

    ASSERT_TRUE(disk.free());
    launch->drawRectangle(QPoint(450, 250));
    ASSERT_TRUE(launch->waitForLine(QStringLiteral("main: autosave: the note is saved again")))
        << launch->log().toStdString();
    EXPECT_EQ(sessionOf(user, id)["layers"].toArray().size(), 3);

    ASSERT_TRUE(disk.fill());
    launch->drawRectangle(QPoint(550, 250));
    ASSERT_TRUE(eventually([&] {
        launch->process().waitForReadyRead(20);
        return launch->lines().count(failed) == 2;
    }));

    // Asked with the window shown: Esc stays, and a later SIGTERM asks again.
    ::kill(pid_t(launch->pid()), SIGTERM);
    ASSERT_TRUE(launch->answer("Escape")) << launch->log().toStdString();
    ASSERT_TRUE(
        launch->waitForLine(QStringLiteral("app: quit cancelled: the note could not be saved")));
    EXPECT_EQ(launch->process().state(), QProcess::Running);
    ::kill(pid_t(launch->pid()), SIGTERM);
    ASSERT_TRUE(launch->answer("Return"));
    ASSERT_TRUE(launch->process().waitForFinished(15000));
    EXPECT_EQ(launch->process().exitCode(), 0);
    EXPECT_TRUE(launch->lines().contains("main: prepareForTermination: the note could not be "
                                         "saved; it stays marked for the next launch"));
    EXPECT_TRUE(marked(user, id));

    // Room again: the next launch restores the note as it was last saved.
    ASSERT_TRUE(disk.free());
    launch.emplace(user);
    ASSERT_TRUE(launch->waitForEditor()) << launch->log().toStdString();
    EXPECT_TRUE(launch->lines().contains("main: attemptRecovery: restoring " + idText(id)));
    EXPECT_EQ(sessionOf(user, id)["layers"].toArray().size(), 3);
    EXPECT_TRUE(launch->quit());
    launch.reset();
}

// A picture shared in any pixel format is a note on disk, in the recents, as soon as it lands.
TEST(ApplicationDocumentLife, ASharedPictureOfEveryPixelFormatIsInTheRecentsAtOnce)
{
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForEditor()) << launch.log().toStdString();

    struct Picture
    {
        const char *name;
        QImage::Format format;
        QSize size;
    };
    const Picture pictures[] = {
        { "16-bit grey", QImage::Format_Grayscale16, QSize(600, 360) },
        { "grey with alpha", QImage::Format_ARGB32, QSize(420, 260) },
        { "8-bit grey", QImage::Format_Grayscale8, QSize(300, 200) },
        { "16-bit RGBA", QImage::Format_RGBA64, QSize(320, 240) },
        { "RGB", QImage::Format_RGB32, QSize(500, 300) },
        { "palette", QImage::Format_Indexed8, QSize(200, 120) },
    };
    int landed = 0;
    for (const Picture &picture : pictures) {
        SCOPED_TRACE(picture.name);
        QImage image(picture.size, picture.format);
        if (picture.format == QImage::Format_Indexed8) {
            image.setColorTable({ qRgb(10, 20, 30), qRgb(200, 100, 50) });
            image.fill(1);
        } else {
            // Grey with alpha: every pixel a grey, half of them half transparent.
            image.fill(picture.format == QImage::Format_ARGB32 ? QColor(90, 90, 90, 128)
                                                               : QColor(120, 120, 120));
        }
        const QString file = user.path("cache") + QStringLiteral("/%1.png").arg(landed);
        QImageWriter writer(file, "png");
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        QProcess share;
        share.setProcessEnvironment(Launch::x11(user));
        share.start(ApplicationTesting::sharePath(), { file });
        ASSERT_TRUE(share.waitForFinished(15000));
        ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
        ++landed;
        // The note is in the recents, newest first, at the picture's size in points: one a pixel
        // on this scale-1 display.
        ASSERT_TRUE(eventually([&] {
            const QJsonArray recents
                = QJsonDocument::fromJson(fileBytes(sessionsOf(user) + "/recents.json")).array();
            return recents.size() == landed
                && recents[0].toObject()["pointWidth"].toDouble() == picture.size.width();
        })) << launch.log().toStdString();
        EXPECT_EQ(
            user.activeSession()["pointSize"].toObject()["h"].toDouble(), picture.size.height());
    }
    EXPECT_TRUE(launch.quit());
}
