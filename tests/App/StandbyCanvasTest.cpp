#include "Quillet/App/StandbyCanvas.h"

#include "Quillet/Capture/FileLoader.h"

#include <gtest/gtest.h>

// The surface made on the worker is the one the editor would have made itself, and it is handed
// out once: a second editor gets its own, and preparing again starts nothing.
TEST(StandbyCanvas, ThePreparedSurfaceIsWhiteAtTheImportScaleAndTakenOnce)
{
    StandbyCanvas::prepare();
    StandbyCanvas::prepare();
    const ScreenshotImage expected = FileLoader::blankCanvas(StandbyCanvas::kPoints);
    for (int taken = 0; taken < 2; ++taken) {
        const ScreenshotImage surface = StandbyCanvas::take();
        EXPECT_EQ(surface.pointSize(), StandbyCanvas::kPoints);
        EXPECT_EQ(surface.backingScale, expected.backingScale);
        EXPECT_EQ(surface.image, expected.image);
    }
}
