// Qt finds a picture's format from its content by loading every image plugin (TIFF, WebP, MNG and
// the rest, with their libraries) and asking each first. A PNG, the format of every screenshot and
// of the session store's own files, goes straight to Qt's own reader.
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Recents/SessionId.h"
#include "Quillet/Recents/SessionStore.h"
#include "Recents/SessionStoreTesting.h"
#include "Support/ChildTestRun.h"
#include "Support/ImageFixtures.h"
#include "Support/PixelAssertions.h"
#include "Support/TemporaryDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The image plugins this process has loaded, from its own memory map, by file name.
std::string loadedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return "(no /proc/self/maps)";
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        const QString name = QString::fromUtf8(line.mid(at + 14));
        if (at >= 0 && !plugins.contains(name))
            plugins.append(name);
    }
    return plugins.join(u' ').toStdString();
}

// A PNG as another program writes it.
bool convertPng(const QString &path, const char *colour)
{
    QProcess convert;
    convert.start(QStringLiteral("/usr/bin/convert"),
        { QStringLiteral("-size"), QStringLiteral("40x20"), QString::fromLatin1(colour), path });
    return convert.waitForFinished(30000) && convert.exitStatus() == QProcess::NormalExit
        && convert.exitCode() == 0;
}

const QColor red(220, 20, 30);

} // namespace

// Started by the next test, in a process of its own that has loaded no image plugin yet.
TEST(PngReading, InChild)
{
    if (!qEnvironmentVariableIsSet("QUILLET_PNG_READING_CHILD"))
        GTEST_SKIP() << "runs only as the child of PngReading.LoadsNoImagePlugin";
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(convertPng(shot, "xc:rgb(220,20,30)"));
    const auto opened = FileLoader::loadImage(shot, 2);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(pixelNear(opened.value().image, QPoint(5, 5), red));
    EXPECT_EQ(loadedImagePlugins(), "");

    TemporaryDataHome data;
    TemporaryDefaults defaults;
    SessionStore store;
    const QUuid id = QUuid::createUuid();
    const QString folder = data.sessionsPath() + u'/' + SessionId::text(id);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(convertPng(folder + QStringLiteral("/base.png"), "xc:rgb(220,20,30)"));
    ASSERT_TRUE(ImageFixtures::writeFile(
        folder + QStringLiteral("/session.json"), R"({"backingScale": 2})"));
    const std::optional<SessionStore::LoadedSession> stored = store.loadSession(id);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(pixelNear(stored->screenshot.image, QPoint(5, 5), red));
    EXPECT_EQ(loadedImagePlugins(), "");

    // A GIF does need its plugin, and the map shows it.
    const QString gif = dir.filePath(QStringLiteral("shot.gif"));
    ASSERT_TRUE(ImageFixtures::writeFile(
        gif, ImageFixtures::gif(2, 1, { qRgb(0, 0, 0), red.rgb() }, { 1, 1 })));
    ASSERT_TRUE(FileLoader::loadImage(gif, 2));
    EXPECT_NE(loadedImagePlugins().find("libqgif.so"), std::string::npos) << loadedImagePlugins();
}

TEST(PngReading, LoadsNoImagePlugin)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUILLET_PNG_READING_CHILD"), QStringLiteral("1"));
    EXPECT_TRUE(runTestsInChild(QStringLiteral("PngReading.InChild"), environment));
}
