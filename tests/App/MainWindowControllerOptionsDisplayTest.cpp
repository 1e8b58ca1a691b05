/*
 * Drives the editor window with real mouse and key events sent through xdotool, then checks the
 * outcome in the layer, in the pixels on screen and in the session file on disk. The helpers turn
 * widget and canvas positions into the global coordinates xdotool needs. Each input step is
 * followed by a wait on the state it should produce, because later steps click on controls that
 * earlier ones reveal. The order matters: select the arrow, restyle it in the pill, restyle it in
 * the popover, close the popover, then grab the window and poll the file.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/ArrowOptionsView.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/CanvasView.h"

#include "App/MainWindowControllerOptionsTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using T = MainWindowControllerOptionsTesting;

// Yields only the move, so callers can append button actions and send the whole gesture in one
// xdotool call.
QStringList at(QPoint global)
{
    return { QStringLiteral("mousemove"), QString::number(global.x()),
        QString::number(global.y()) };
}

bool clickAt(QPoint global, int button = 1)
{
    return xdotool(at(global) + QStringList { QStringLiteral("click"), QString::number(button) });
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// The slider's knob in global coordinates, where the style draws it.
QPoint knobOf(const FractionalSlider *slider)
{
    // The option is filled by hand from the slider's getters. The style places the handle from the
    // range and sliderPosition, so leaving one of them out would give a point off the knob.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect knob = slider->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    return slider->mapToGlobal(knob.center());
}

// The arrow as the newest session file on disk holds it.
QJsonObject savedArrow(const QString &root)
{
    QDirIterator files(
        root, { QStringLiteral("session.json") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened is skipped. One that does not parse gives a null document,
        // whose layer array is empty, so the caller gets an empty object and can poll again.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QJsonValue &layer : QJsonDocument::fromJson(file.readAll())
                                           .object()
                                           .value(QStringLiteral("layers"))
                                           .toArray())
            if (layer.toObject().value(QStringLiteral("kind")) == QStringLiteral("arrow"))
                return layer.toObject();
    }
    return {};
}

bool isBlue(QColor c)
{
    // A tolerance of 0.06 per channel is about 15 steps of 255, enough for small colour shifts
    // between the swatch and the grabbed pixel.
    const RgbaF blue = FloatingPillView::swatchColors[3];
    return std::abs(c.redF() - blue.red) < 0.06 && std::abs(c.greenF() - blue.green) < 0.06
        && std::abs(c.blueF() - blue.blue) < 0.06;
}

} // namespace

// Real input on a real X server: an arrow is selected with the mouse, recoloured and widened in
// the pill and given two large heads in its popover; the window's pixels and the autosaved
// session file both show the result.
TEST(MainWindowControllerOptionsDisplay, AnArrowRestyledInThePillAndThePopoverIsDrawnAndSaved)
{
    TemporaryDefaults defaults;
    QTemporaryDir sessions;
    // Declared before the controller and so destroyed after it: the folder the controller saves
    // into outlives it.
    MainWindowController controller(nullptr, sessions.path());
    QMainWindow *window = controller.window();
    window->resize(MainWindowController::kContentSize);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CanvasView *canvas = controller.canvas();
    FloatingPillView *pill = T::pill(controller);
    LeftToolPaletteView *palette = T::palette(controller);

    controller.loadScreenshot(FileLoader::blankCanvas(QSizeF(1000, 600)), std::nullopt, false);
    // A level arrow 400 points long, so (500, 300) lies mid-shaft, 200 points from both tips. The
    // selecting click and the pixel checks use that point.
    auto arrow = std::make_shared<ArrowLayer>(QPointF(300, 300), QPointF(700, 300));
    canvas->addLayer(arrow);
    QTest::qWait(200);

    ASSERT_TRUE(clickAt(centreOf(palette->toolButton(EditorTool::select))));
    ASSERT_TRUE(waitUntil([&] { return canvas->tool() == EditorTool::select; }));
    ASSERT_TRUE(clickAt(canvas->mapToGlobal(canvas->widgetPoint({ 500, 300 }).toPoint())));
    // Full opacity is awaited as well as the selection, since the next click goes to a swatch in
    // the pill.
    ASSERT_TRUE(waitUntil([&] { return canvas->selection() == arrow && pill->alpha() == 1; }))
        << "the click did not select the arrow";

    ASSERT_TRUE(clickAt(centreOf(pill->swatchButtons()[3])));
    ASSERT_TRUE(waitUntil([&] { return arrow->strokeColor == FloatingPillView::swatchColors[3]; }));

    FractionalSlider *slider = pill->sizeSlider();
    const QPoint knob = knobOf(slider);
    // Twenty pixels past the right end, so the drag runs beyond the range and the value stops at
    // its maximum, 16.
    const QPoint end = slider->mapToGlobal(QPoint(slider->width() + 20, slider->height() / 2));
    ASSERT_TRUE(xdotool(at(knob)
        + QStringList { QStringLiteral("mousedown"), QStringLiteral("1"),
            QStringLiteral("mousemove"), QString::number(end.x()), QString::number(end.y()),
            QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return arrow->lineWidth == 16; })) << arrow->lineWidth;

    // Button 3 is the right button, which opens the tool's options rather than only choosing the
    // tool.
    ASSERT_TRUE(clickAt(centreOf(palette->toolButton(EditorTool::arrow)), 3));
    ToolOptionsPopover *popover = T::popover(controller);
    ASSERT_TRUE(waitUntil([&] { return popover->isShown(); }));
    auto *options = qobject_cast<ArrowOptionsView *>(popover->content());
    ASSERT_TRUE(options);
    QTest::qWait(200);
    SegmentedPicker *sizes = options->headSizePicker();
    ASSERT_TRUE(clickAt(sizes->mapToGlobal(sizes->segmentRect(2).center().toPoint())));
    ASSERT_TRUE(clickAt(centreOf(options->doubleHeadCheckbox())));
    ASSERT_TRUE(waitUntil([&] { return arrow->headScale == 1.4 && arrow->headAtStart; }));
    EXPECT_TRUE(pill->toggleButton()->isChecked());

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([&] { return !popover->isShown(); }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == canvas; }));

    // The window's pixels: a 16-point blue shaft, and a head now at the start as well.
    QTest::qWait(300);
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const auto pixel = [&](QPointF canvasPoint) {
        // Canvas point to canvas widget, to screen, to window. The grab is in device pixels, so at
        // a ratio of 2 window point (100, 50) is read at (200, 100).
        const QPoint p = window->mapFromGlobal(
            canvas->mapToGlobal(canvas->widgetPoint(canvasPoint).toPoint()));
        return shot.pixelColor(p * shot.devicePixelRatio());
    };
    EXPECT_TRUE(isBlue(pixel({ 500, 300 })));
    // 6 points off the axis: inside a 16-point shaft, outside the default 4-point one.
    EXPECT_TRUE(isBlue(pixel({ 500, 300 + 6 })));
    // A 16-point shaft reaches 8 points to either side of the axis, so 14 points off must still
    // show the background.
    EXPECT_FALSE(isBlue(pixel({ 500, 300 + 14 })));
    // Beside the start, where only a head at the start reaches: a large head on a 16-point shaft
    // is 56 points long, 21.8 points off the axis at 30 points from its tip.
    EXPECT_TRUE(isBlue(pixel({ 300 + 30, 300 + 14 })));

    // The autosave follows every edit: the session file holds the new style.
    QJsonObject saved;
    // Both fields are required because a save made between the slider drag and the popover clicks
    // would already hold width 16 without the second head. The object is captured by reference, so
    // the last one read serves the failure message and the checks below.
    EXPECT_TRUE(waitUntil(
        [&] {
            saved = savedArrow(sessions.path());
            return saved.value(QStringLiteral("headAtStart")).toBool()
                && saved.value(QStringLiteral("lineWidth")).toDouble() == 16;
        },
        8000))
        << QJsonDocument(saved).toJson().toStdString();
    EXPECT_DOUBLE_EQ(saved.value(QStringLiteral("headScale")).toDouble(), 1.4);
    const QJsonArray color = saved.value(QStringLiteral("strokeColor")).toArray();
    ASSERT_EQ(color.size(), 4);
    EXPECT_NEAR(color[2].toDouble(), FloatingPillView::swatchColors[3].blue, 1e-9);
}
