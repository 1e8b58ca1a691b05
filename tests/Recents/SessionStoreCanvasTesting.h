#pragma once

#include "Quillet/Recents/SessionStore.h"

#include "Quillet/App/MainWindowController.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Settings/UserPreferences.h"
#include "Recents/SessionStoreTesting.h"
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"
#include "Support/MainWindowControllerLifeTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

// Shared by the session store's canvas tests, offscreen and on a real X server.

namespace SessionStoreCanvasTesting {

using L = MainWindowControllerLifeTesting;

inline QImage flattened(const CanvasView &canvas)
{
    const std::optional<QImage> flat = Flattener::flatten(*canvas.screenshot(), canvas.layers(),
        canvas.canvasPadding(), UserPreferences::loadMarginColor());
    return flat ? flat->convertToFormat(QImage::Format_ARGB32) : QImage();
}

struct LeftNote
{
    CanvasPadding padding;
    QSize size;
    QImage pixels;
};

// On a 400 × 300 picture: a line from left of the picture to above it grows the margin on two
// sides; then a crop in from the top-left corner leaves the line reaching further out than that
// margin.
inline LeftNote drawGrowAndCrop(CanvasView &canvas)
{
    CanvasMouseDriver mouse(canvas);
    canvas.setTool(EditorTool::line);
    mouse.drag({ QPointF(-38, 150), QPointF(100, 200), QPointF(200, 305) });
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(74, 0, 0, 41));

    canvas.setTool(EditorTool::crop);
    mouse.drag({ QPointF(0, 300), QPointF(24, 280), QPointF(48, 257) });
    EXPECT_EQ(canvas.cropRect(), QRectF(48, 0, 352, 257));
    QTest::keyClick(&canvas, Qt::Key_Return);
    EXPECT_EQ(canvas.screenshot()->pointSize(), QSizeF(352, 257));
    return LeftNote { canvas.canvasPadding(), canvas.size(), flattened(canvas) };
}

inline void expectAsLeft(const CanvasView &canvas, const LeftNote &left)
{
    EXPECT_EQ(canvas.canvasPadding(), left.padding);
    EXPECT_EQ(canvas.size(), left.size);
    const QImage pixels = flattened(canvas);
    EXPECT_EQ(pixels.size(), left.pixels.size());
    EXPECT_TRUE(pixels == left.pixels);
}

// Through the editor window: a quit and reopening from the recents, and a process that ended
// after its autosave and is recovered at the next start.
inline void reopenAndRecoverThroughTheEditor()
{
    TemporaryDefaults defaults;
    TemporaryDataHome home;
    static VisionOCR::Plugin none(QStringLiteral("/nonexistent/libQuilletVision.so"));
    const auto make = [] {
        auto controller = std::make_unique<MainWindowController>(nullptr);
        L::setRecognitionPlugin(*controller, none);
        return controller;
    };
    for (const bool quit : { true, false }) {
        SCOPED_TRACE(quit ? "quit" : "ended after the autosave");
        QUuid id;
        LeftNote left;
        {
            auto controller = make();
            controller->loadScreenshot(solidPicture(800, 600, 2, 0xff808080), std::nullopt, false);
            id = L::currentSessionID(*controller);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
            left = drawGrowAndCrop(*controller->canvas());
            if (quit) {
                controller->prepareForTermination();
            } else {
                // The autosave after the crop is on disk; the note stays marked active.
                ASSERT_TRUE(L::autoSavePending(*controller));
                const QString file = home.sessionsPath() + u'/'
                    + id.toString(QUuid::WithoutBraces).toUpper() + "/session.json";
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return jsonObjectAt(file)["pointSize"].toObject()["w"].toDouble() == 352;
                    },
                    20000));
            }
        }
        // A new window recovers a note left marked active as it starts.
        auto controller = make();
        if (quit)
            controller->loadFromRecent(id);
        ASSERT_EQ(L::currentSessionID(*controller), id);
        expectAsLeft(*controller->canvas(), left);
    }
}

} // namespace SessionStoreCanvasTesting
