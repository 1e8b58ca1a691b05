#include "Recents/SessionStoreCanvasTesting.h"

// The cropped note of SessionStoreCanvasTest through the editor window on a real X server, where
// the window is shown, activated and focused as the user sees it.
TEST(SessionStoreCanvasOnScreen, TheEditorReopensAndRecoversTheCroppedNoteAsItWasLeft)
{
    SessionStoreCanvasTesting::reopenAndRecoverThroughTheEditor();
}
