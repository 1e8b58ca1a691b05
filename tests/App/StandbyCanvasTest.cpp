#include "Quillet/App/StandbyCanvas.h"

#include "Quillet/Capture/FileLoader.h"

#include <gtest/gtest.h>

// The surface made on the worker is the one the editor would have made itself, and it is handed
// out once: a second editor, or one asking for another size, gets its own.
TEST(StandbyCanvas, ThePreparedSurfaceIsWhiteAtTheImportScaleAndTakenOnce)
{
    const QSizeF points(100, 60);
    StandbyCanvas::prepare(points);
    StandbyCanvas::prepare(QSizeF(5, 5)); // the first call's size stands
    for (const QSizeF asked : { points, points, QSizeF(5, 5) }) {
        const ScreenshotImage surface = StandbyCanvas::take(asked);
        const ScreenshotImage expected = FileLoader::blankCanvas(asked);
        EXPECT_EQ(surface.pointSize(), asked);
        EXPECT_EQ(surface.backingScale, expected.backingScale);
        EXPECT_EQ(surface.image, expected.image);
    }
}
