/*
 * Checks the private folder that holds captures on their way through the program: where it is
 * placed, who may own it, how file names in it are handed out and how leftovers are swept. The
 * tests that create or plant a folder first declare a ScopedRuntimeDir, which moves the folder's
 * location through XDG_RUNTIME_DIR, so it has to come before the first CaptureTempFiles call.
 * Refusals are checked from two sides: the call must report failure, and the files on disk must be
 * as they were.
 */
#include "Capture/CaptureTesting.h"

#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/CaptureTempFiles.h"
#include "Support/CategoryLog.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace CaptureTesting;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so a comparison with 0700 also fails if one of those is set. A failed
// lookup gives 0.
mode_t permissions(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool touch(const QString &path, const QByteArray &text = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

TEST(CaptureTempFilesTest, TheFolderLivesInTheRuntimeDirectoryElseInTmpPerUser)
{
    {
        ScopedRuntimeDir runtime;
        EXPECT_EQ(CaptureTempFiles::directory(), runtime.captureFolder());
    }
    // The block above has closed by now, so its redirect is undone and this saves the value the
    // test started with.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Neither value names an absolute folder, so both must fall back to /tmp; for user id 1000
    // that is /tmp/QuilletCaptures-1000.
    for (const char *value : { "", "relative/path" }) {
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(CaptureTempFiles::directory(),
            QStringLiteral("/tmp/QuilletCaptures-%1").arg(::geteuid()));
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(CaptureTempFilesTest, TheFolderIsCreatedOwnerOnlyAndNarrowedWhenWider)
{
    ScopedRuntimeDir runtime;
    const QString folder = runtime.captureFolder();
    ASSERT_TRUE(CaptureTempFiles::ensureDirectory());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(permissions(folder), mode_t(0700));

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // This file shows that the folder is narrowed in place: deleting and recreating it would also
    // give 0700 but lose the file.
    ASSERT_TRUE(touch(folder + "/kept"));
    EXPECT_TRUE(CaptureTempFiles::ensureDirectory());
    EXPECT_EQ(permissions(folder), mode_t(0700));
    EXPECT_EQ(entries(folder), QStringList { "kept" });
}

TEST(CaptureTempFilesTest, EachCaptureGetsANewNameInTheFolder)
{
    ScopedRuntimeDir runtime;
    // Nothing has created the folder yet, so asking for a name must do it; the isDir check below
    // relies on that.
    const auto first = CaptureTempFiles::newCaptureURL();
    const auto second = CaptureTempFiles::newCaptureURL();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const QRegularExpression name(QStringLiteral(
        "^quillet-capture-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    EXPECT_TRUE(name.match(QFileInfo(*first).fileName()).hasMatch()) << qPrintable(*first);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), runtime.captureFolder());
    EXPECT_TRUE(QFileInfo(runtime.captureFolder()).isDir());

    ASSERT_TRUE(touch(*first));
    CaptureTempFiles::remove(*first);
    EXPECT_FALSE(QFile::exists(*first));
    CaptureTempFiles::remove(*first); // already gone: ignored
}

TEST(CaptureTempFilesTest, APlantedLinkIsRefusedAndItsTargetLeftAlone)
{
    ScopedRuntimeDir runtime;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(touch(elsewhere.filePath("precious"), "keep me"));
    // The link has to be made before any call creates the real folder, since QFile::link fails
    // when the name is taken.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.captureFolder()));
    const mode_t targetMode = permissions(elsewhere.path());

    CategoryLog log("capture");
    EXPECT_FALSE(CaptureTempFiles::ensureDirectory());
    EXPECT_TRUE(log.messages().join(u'\n').contains("symbolic link"))
        << qPrintable(log.messages().join(u'\n'));
    EXPECT_FALSE(CaptureTempFiles::newCaptureURL());

    // A capture fails cleanly without the tool ever writing through the link.
    const QString marker = elsewhere.filePath("tool-ran");
    // The script leaves its marker in the link's target, so the single listing of that folder
    // below reveals both a tool that ran and a file written through the link.
    CaptureService::setToolPath(
        writeFakeTool(runtime.path(), "tool.sh", "touch '" + marker.toUtf8() + "'; : > \"$OUT\""));
    const CaptureOutcome outcome = CaptureService::runScreencapture({ { "-x" }, {}, {} }, 2.0);
    // Reset before the assertion, which returns from the test on failure and would leave the fake
    // tool set for later tests.
    CaptureService::setToolPath({});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(rawValue(outcome.error()), "cancelled");

    CaptureTempFiles::sweepStaleFiles();
    EXPECT_EQ(entries(elsewhere.path()), QStringList { "precious" });
    EXPECT_EQ(permissions(elsewhere.path()), targetMode);
    EXPECT_TRUE(QFileInfo(runtime.captureFolder()).isSymLink());
}

TEST(CaptureTempFilesTest, AFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    ScopedRuntimeDir runtime;
    ASSERT_TRUE(CaptureTempFiles::ensureDirectory());
    const QString folder = runtime.captureFolder();
    ASSERT_TRUE(touch(folder + "/theirs"));
    // Root can still read and write the folder after this, so the refusal must come from comparing
    // owners, not from a failed access.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);

    CategoryLog log("capture");
    EXPECT_FALSE(CaptureTempFiles::ensureDirectory());
    EXPECT_TRUE(log.messages().join(u'\n').contains("4242"))
        << qPrintable(log.messages().join(u'\n'));
    EXPECT_FALSE(CaptureTempFiles::newCaptureURL());
    CaptureTempFiles::sweepStaleFiles();
    EXPECT_EQ(entries(folder), QStringList { "theirs" });
}

TEST(CaptureTempFilesTest, TheSweepEmptiesTheFolderWithoutFollowingLinks)
{
    ScopedRuntimeDir runtime;
    CaptureTempFiles::sweepStaleFiles(); // no folder yet: nothing happens
    EXPECT_FALSE(QFileInfo::exists(runtime.captureFolder()));

    ASSERT_TRUE(CaptureTempFiles::ensureDirectory());
    const QString folder = runtime.captureFolder();
    QTemporaryDir outside;
    ASSERT_TRUE(touch(outside.filePath("outside-file")));
    ASSERT_TRUE(touch(folder + "/quillet-capture-old.png"));
    ASSERT_TRUE(touch(folder + "/.hidden"));
    ASSERT_TRUE(QDir(folder).mkpath("nested/deeper"));
    ASSERT_TRUE(touch(folder + "/nested/deeper/file"));
    // A sweep that descended through this link would delete outside-file, which the last check
    // would notice.
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/link-to-folder"));
    ASSERT_TRUE(QFile::link(outside.filePath("outside-file"), folder + "/nested/link-to-file"));

    CaptureTempFiles::sweepStaleFiles();
    EXPECT_EQ(entries(folder), QStringList());
    // Needed beside the check above, because entries() also returns an empty list for a folder
    // that is gone.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(entries(outside.path()), QStringList { "outside-file" });
}
