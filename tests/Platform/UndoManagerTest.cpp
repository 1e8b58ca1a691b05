#include "Quillet/Platform/UndoManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A document that edits itself the way the canvas does: every operation registers its own inverse,
// so undoing registers the redo. A margin follows the largest item, as a separate unnamed step.
struct Document
{
    explicit Document(UndoManager &manager)
        : undo(manager)
    { }

    UndoManager &undo;
    std::vector<int> items;
    int margin = 0;

    void add(int item)
    {
        items.push_back(item);
        undo.registerUndo([this, item] { remove(item); });
        undo.setActionName("Add Annotation");
        followMargin();
    }
    void remove(int item)
    {
        std::erase(items, item);
        undo.registerUndo([this, item] { add(item); });
        followMargin();
    }
    void removeAll(const std::vector<int> &targets)
    {
        undo.beginUndoGrouping();
        for (int item : targets)
            remove(item);
        undo.endUndoGrouping();
        undo.setActionName(QString("Delete %1 Annotations").arg(targets.size()));
    }
    void commitMargin(int value)
    {
        const int old = margin;
        margin = value;
        undo.registerUndo([this, old] { commitMargin(old); });
    }
    void followMargin()
    {
        const int wanted = items.empty() ? 0 : *std::max_element(items.begin(), items.end());
        if (wanted != margin)
            commitMargin(wanted);
    }
};

void turnEventLoop()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST(UndoManager, RegistrationsOfOneEventFormOneStepThatClosesAtTheEventLoop)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    turnEventLoop();
    doc.add(5);
    doc.add(3);
    turnEventLoop();
    doc.add(2);
    QTest::qWait(1);

    ASSERT_EQ(doc.items, (std::vector<int> { 1, 5, 3, 2 }));
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1, 5, 3 }));
    // The second event's two additions and their margin changes go back together.
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    EXPECT_EQ(doc.margin, 1);
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_EQ(doc.margin, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, UndoRunsAGroupsRegistrationsInReverseOrder)
{
    UndoManager undo;
    std::vector<int> ran;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ran.push_back(1); });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ran.push_back(2); });
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    undo.registerUndo([&] { ran.push_back(3); });
    // The explicit group nested in the event's group, so all three are one step.
    undo.undo();
    EXPECT_EQ(ran, (std::vector<int> { 3, 2, 1 }));
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, UndoBuildsTheRedoStepAndRedoTheNextUndoStep)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(4);
    turnEventLoop();
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");

    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    // The removal that undid the addition names nothing, so neither does the redo.
    EXPECT_EQ(undo.redoActionName(), "");

    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<int> { 4 }));
    EXPECT_EQ(doc.margin, 4);
    EXPECT_FALSE(undo.canRedo());
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");

    undo.undo();
    undo.redo();
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_EQ(doc.margin, 0);
}

TEST(UndoManager, SeveralDeletionsAndTheirMarginChangesAreOneNamedStep)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    doc.add(9);
    doc.add(3);
    turnEventLoop();
    doc.removeAll({ 9, 1, 3 });
    EXPECT_EQ(undo.undoActionName(), "Delete 3 Annotations");
    turnEventLoop();
    EXPECT_EQ(undo.undoActionName(), "Delete 3 Annotations");
    EXPECT_EQ(doc.margin, 0);

    undo.undo();
    // Each undone removal appends its item again, in reverse order of the removals.
    EXPECT_EQ(doc.items, (std::vector<int> { 3, 1, 9 }));
    EXPECT_EQ(doc.margin, 9);
    // Names set while undoing name the redo step.
    EXPECT_EQ(undo.redoActionName(), "Add Annotation");
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");

    undo.redo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_EQ(doc.margin, 0);
}

TEST(UndoManager, OnlyAFreshEditClearsTheRedoHistory)
{
    UndoManager undo;
    Document doc(undo);
    for (int item : { 1, 2, 3 }) {
        doc.add(item);
        turnEventLoop();
    }
    undo.undo();
    undo.undo();
    // Redoing registers the new undo step without losing the step after it.
    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(undo.canRedo());

    doc.add(7);
    EXPECT_FALSE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1, 2, 7 }));
}

TEST(UndoManager, AStepWhoseUndoRegistersNothingCannotBeRedone)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    turnEventLoop();
    // Like a crop: the undo reinstates the old state and registers nothing.
    std::vector<int> kept = doc.items;
    doc.items = { 42 };
    undo.registerUndo([&doc, kept] { doc.items = kept; });
    undo.setActionName("Crop");
    turnEventLoop();

    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "");
    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");
}

TEST(UndoManager, UndoAndEndGroupingCloseTheOpenEventGroup)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    undo.endUndoGrouping();
    doc.add(2);
    // No event-loop turn: undo() itself closes the group that holds the second addition.
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
}

TEST(UndoManager, AnExplicitGroupSpansEventLoopTurns)
{
    UndoManager undo;
    Document doc(undo);
    undo.beginUndoGrouping();
    doc.add(1);
    QTest::qWait(5);
    doc.add(2);
    undo.endUndoGrouping();
    turnEventLoop();
    doc.add(3);
    turnEventLoop();

    undo.undo();
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, EmptyGroupsAreDroppedAndKeepTheRedoHistory)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    turnEventLoop();
    undo.undo();
    ASSERT_TRUE(undo.canRedo());

    undo.beginUndoGrouping();
    undo.setActionName("Nothing");
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    turnEventLoop();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "");
    EXPECT_TRUE(undo.canRedo());
    // A name with no step to name is ignored rather than renaming an older step.
    undo.setActionName("Stray");
    EXPECT_EQ(undo.redoActionName(), "");
}

TEST(UndoManager, SignalsEveryChangeOfWhatTheMenuShows)
{
    UndoManager undo;
    Document doc(undo);
    QSignalSpy spy(&undo, &UndoManager::stateChanged);

    undo.registerUndo([] {});
    EXPECT_EQ(spy.count(), 1);
    undo.registerUndo([] {});
    EXPECT_EQ(spy.count(), 1);
    undo.setActionName("Rotate");
    EXPECT_EQ(spy.count(), 2);
    undo.setActionName("Rotate");
    EXPECT_EQ(spy.count(), 2);
    // Closing the group changes nothing the menu shows.
    turnEventLoop();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(undo.canUndo());

    undo.undo();
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(undo.canUndo());

    doc.add(1);
    EXPECT_EQ(spy.count(), 5);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(spy.count(), 6);
}

TEST(UndoManager, ClearingTheHistoryWhileUndoingLeavesNoRedoStep)
{
    UndoManager undo;
    Document doc(undo);
    doc.add(1);
    turnEventLoop();
    undo.registerUndo([&] { undo.removeAllActions(); });
    turnEventLoop();

    undo.undo();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    // The manager is usable afterwards.
    doc.add(2);
    turnEventLoop();
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    EXPECT_TRUE(undo.canRedo());
}

TEST(UndoManager, MisplacedCallsChangeNothing)
{
    UndoManager undo;
    Document doc(undo);
    // An unmatched end, and undo or redo inside an explicit group or from inside an undo.
    undo.endUndoGrouping();
    doc.add(1);
    turnEventLoop();
    undo.beginUndoGrouping();
    doc.add(2);
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1, 2 }));
    undo.endUndoGrouping();
    undo.registerUndo([&] { undo.undo(); });
    turnEventLoop();

    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<int> { 1 }));
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_FALSE(undo.canUndo());
}
