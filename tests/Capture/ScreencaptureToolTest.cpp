/*
 * Runs the tool in cases that have to fail before any grab: wrong arguments, and valid arguments
 * without a display to connect to. Exit code 2 stands for the first and 3 for the second. In both
 * the tool has to exit normally and leave the folder empty.
 */
#include "Capture/CaptureTesting.h"

#include <gtest/gtest.h>

using namespace CaptureTesting;

// What the tool decides before it touches a display; the grabs themselves are display tests.
TEST(ScreencaptureToolTest, BadArgumentsExitTwoWithoutAFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.png");
    // The arguments have a fixed order, so -R before -x or -x before -o fails even though each
    // option is known. Numbers have to be whole, without spaces and in range: a width of 32768 is
    // refused, and so is a delay of 3601.
    const QList<QStringList> cases = {
        {},
        { out },
        { "-x" },
        { "-y", out },
        { "-x", "-x", out },
        { "-x", out, "extra" },
        { "-x", "-R", out },
        { "-x", "-R", "1,2,3", out },
        { "-x", "-R", "1,2,3,4,5", out },
        { "-x", "-R", "1,2,0,4", out },
        { "-x", "-R", "1,2,-3,4", out },
        { "-x", "-R", "1.5,2,3,4", out },
        { "-x", "-R", "1, 2,3,4", out },
        { "-x", "-R", "a,b,c,d", out },
        { "-x", "-R", "1,2,99999999999,4", out },
        { "-x", "-R", "1,2,32768,4", out },
        { "-x", "-R", "-32768,2,3,4", out },
        { "-R", "1,2,3,4", "-x", out },
        { "-T", "-1", "-x", out },
        { "-T", "abc", "-x", out },
        { "-T", "3601", "-x", out },
        { "-T", "5", out },
        { "-i", "-x", out },
        { "-iW", "-x", "-o", out },
        { "-i", "-o", "-x", "-R" },
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(qPrintable(arguments.join(' ')));
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.standardError.constData();
        EXPECT_FALSE(run.crashed);
        EXPECT_TRUE(run.standardError.contains("usage:")) << run.standardError.constData();
        // All cases share one folder, so a file left by one of them would fail the later ones too.
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
}

TEST(ScreencaptureToolTest, WithoutADisplayItFailsCleanlyWithoutAFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.png");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    // Each of these lines is well formed; otherwise the tool would stop with 2 and never look for
    // a display.
    for (const QStringList &arguments :
        { QStringList { "-x", out }, QStringList { "-x", "-R", "0,0,10,10", out },
            QStringList { "-i", "-o", "-x", out } }) {
        SCOPED_TRACE(qPrintable(arguments.join(' ')));
        const ToolRun run = runTool(arguments, environment);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_FALSE(run.crashed);
        EXPECT_TRUE(run.standardError.contains("DISPLAY")) << run.standardError.constData();
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
    // Here the variable is set but no server is expected to answer. That has to end with the same
    // code as a missing variable; the wording of the message is left open.
    environment.insert("DISPLAY", ":7777");
    const ToolRun run = runTool({ "-x", out }, environment);
    EXPECT_EQ(run.exitCode, 3) << run.standardError.constData();
    EXPECT_EQ(entries(dir.path()), QStringList());
}
