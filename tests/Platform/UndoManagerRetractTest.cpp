#include "Quillet/Platform/UndoManager.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Retracting takes the newest step back as though it had never been recorded.
TEST(UndoManagerRetract, TheNewestStepIsUndoneAndLeavesNoRedo)
{
    UndoManager undo;
    QStringList log;
    undo.registerUndo([&] { log << "first"; });
    undo.setActionName(QStringLiteral("First"));
    QCoreApplication::processEvents();
    undo.registerUndo([&] {
        log << "second";
        // What the undone actions register is dropped.
        undo.registerUndo([&] { log << "redo of second"; });
    });
    undo.setActionName(QStringLiteral("Second"));
    // The step still being built is the one retracted.
    undo.retractLastUndo();
    EXPECT_EQ(log, QStringList { "second" });
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("First"));
    undo.undo();
    EXPECT_EQ(log, (QStringList { "second", "first" }));
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManagerRetract, TheRedoHistoryStays)
{
    UndoManager undo;
    int redone = 0;
    undo.registerUndo([&] { undo.registerUndo([&] { ++redone; }); });
    undo.setActionName(QStringLiteral("Kept"));
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    undo.retractLastUndo(); // nothing left to retract
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(redone, 1);
}

} // namespace
