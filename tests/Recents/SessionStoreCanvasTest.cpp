#include "Recents/SessionStoreCanvasTesting.h"

// A note edited on a real canvas goes through the store and comes back as the user left it: the
// same canvas size, margin and flattened pixels.

namespace {

using namespace SessionStoreCanvasTesting;

TEST(SessionStoreCanvas, ACroppedNoteWithLayersBeyondItsEdgeComesBackAsItWasLeft)
{
    TemporaryDataHome data;
    ShownCanvas shown;
    const LeftNote left = drawGrowAndCrop(*shown.canvas);
    ASSERT_FALSE(left.pixels.isNull());

    SessionStore store;
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("Note"), *shown.canvas->screenshot(),
        shown.canvas->layers(), std::nullopt, shown.canvas->canvasPadding()));
    const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
    ASSERT_TRUE(loaded);

    // The window's steps for a loaded note, on a fresh canvas.
    CanvasView reopened(loaded->screenshot);
    reopened.setScreenshot(loaded->screenshot);
    reopened.replaceLayers(loaded->layers);
    reopened.setCanvasPadding(loaded->padding);
    expectAsLeft(reopened, left);
}

TEST(SessionStoreCanvas, TheEditorReopensAndRecoversTheCroppedNoteAsItWasLeft)
{
    reopenAndRecoverThroughTheEditor();
}

} // namespace
