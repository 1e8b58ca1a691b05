/*
 * Checks that a canvas which has already been painted shows the same after an edit as one that
 * starts from nothing. The first test needs no canvas: it rebuilds layers through the codec with
 * one saved field altered and compares the results of drawnState. The second puts four overlapping
 * layers on a shown canvas, runs a list of edits on them and compares each result with a newly
 * built canvas. Those edits build on one another, so their order is part of the test.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Recents/LayerCodec.h"

#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"
#include "Support/PixelAssertions.h"
#include "Support/TemporaryDefaults.h"

#include <QJsonArray>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One layer of each kind, every optional field away from its default so the saved form holds it.
LayerList everyKind()
{
    LayerList layers;
    auto arrow = std::make_shared<ArrowLayer>(QPointF(20, 30), QPointF(90, 80));
    arrow->headScale = 1.5;
    arrow->headAtStart = true;
    layers.push_back(arrow);
    auto rect = std::make_shared<RectLayer>(QPointF(10, 10), QPointF(60, 50));
    rect->cornerRadius = 6;
    layers.push_back(rect);
    layers.push_back(std::make_shared<EllipseLayer>(QPointF(10, 10), QPointF(60, 50)));
    layers.push_back(std::make_shared<LineLayer>(QPointF(10, 10), QPointF(60, 50)));
    layers.push_back(
        std::make_shared<PenLayer>(std::vector<QPointF> { { 10, 10 }, { 30, 20 }, { 50, 12 } }));
    auto highlighter = std::make_shared<HighlighterLayer>(
        std::vector<QPointF> { { 10, 10 }, { 30, 20 }, { 50, 12 } });
    highlighter->alpha = 0.6;
    layers.push_back(highlighter);
    auto text = std::make_shared<TextLayer>(QPointF(30, 40), QStringLiteral("Hello"));
    text->haloEnabled = false;
    layers.push_back(text);
    layers.push_back(std::make_shared<StampLayer>(QPointF(40, 40), StampGlyph::cross));
    layers.push_back(std::make_shared<NumberedStampLayer>(QPointF(40, 40), 4));
    layers.push_back(std::make_shared<RedactLayer>(QPointF(10, 10), QPointF(60, 50)));
    layers.push_back(std::make_shared<SpotlightLayer>(QPointF(10, 10), QPointF(60, 50)));
    layers.push_back(std::make_shared<BlurLayer>(std::vector<QPointF> { { 10, 10 }, { 40, 30 } }));
    layers.push_back(
        std::make_shared<PixelateLayer>(std::vector<QPointF> { { 10, 10 }, { 40, 30 } }));
    // Runs once the list is complete, so it reaches whichever kinds derive from
    // TransformableLayer. The cast gives null for the others, and they stay as built.
    for (const auto &layer : layers) {
        if (auto *transformable = dynamic_cast<TransformableLayer *>(layer.get())) {
            transformable->rotation = 0.3;
            transformable->flipH = true;
            transformable->flipV = true;
        }
    }
    return layers;
}

// Another value of the same type, far enough from the first to survive the reader's clamping.
QJsonValue perturbed(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // The value 1 goes down to 0.5, because the general rule would give 1.5, which a field
        // limited to 0...1 would clamp straight back. Otherwise 4 becomes 3 and 0 becomes 1.
        return value.toDouble() == 1 ? 0.5 : value.toDouble() * 0.5 + 1;
    case QJsonValue::Bool:
        return !value.toBool();
    case QJsonValue::String:
        // Where only certain words are accepted, the longer string may be refused by the reader.
        // The caller skips that case.
        return value.toString() + QStringLiteral("x");
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        // There is no element 0 to change in an empty array. The value goes back as it came, and
        // the caller then finds the same saved form and skips it.
        if (array.isEmpty())
            return value;
        // Only the first element changes, and the recursion goes down through nested arrays: [[10,
        // 10], [30, 20]] becomes [[6, 10], [30, 20]].
        array[0] = perturbed(array[0]);
        return array;
    }
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        // Changes just the first entry and stops. An empty object never enters the loop and comes
        // back unchanged.
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = perturbed(it.value());
            break;
        }
        return object;
    }
    default:
        return value;
    }
}

} // namespace

// The repaint cache tells changed layers by their drawn state alone, so that state must follow
// every field the saved form holds: each one changed, through the reader, changes the bytes.
TEST(CanvasViewRepaintCache, DrawnStateFollowsEverySavedField)
{
    for (const auto &layer : everyKind()) {
        const QJsonObject saved = layer->serialize();
        const auto original = LayerCodec::deserialize(saved);
        ASSERT_TRUE(original) << saved.value("kind").toString().toStdString();
        // An untouched round trip must give equal state first. Otherwise a difference found below
        // could come from the reader and not from the altered field.
        EXPECT_EQ(CanvasView::drawnState(*original), CanvasView::drawnState(*layer));
        int checked = 0;
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            if (it.key() == QStringLiteral("kind") || it.key() == QStringLiteral("id"))
                continue;
            // Starts from the saved form each time, so a single field differs and a failure names
            // the field that caused it.
            QJsonObject changed = saved;
            changed[it.key()] = perturbed(it.value());
            const auto read = LayerCodec::deserialize(changed);
            // A value the reader refuses or clamps back is no state the canvas can hold.
            if (!read || read->serialize() == original->serialize())
                continue;
            ++checked;
            EXPECT_NE(CanvasView::drawnState(*read), CanvasView::drawnState(*original))
                << saved.value("kind").toString().toStdString() << " " << it.key().toStdString();
        }
        // Without this count, a kind whose altered values were all skipped would pass with nothing
        // compared.
        EXPECT_GT(checked, 0) << saved.value("kind").toString().toStdString();
    }
}

namespace {

ScreenshotImage stripedPicture()
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Stripes 4 pixels wide start every 8 pixels, and their green varies with x: 80 at x 0, 120 at
    // x 40. A piece of background painted back at the wrong place is therefore likely to show,
    // which on a plain picture it would not.
    for (int x = 0; x < 400; x += 8)
        painter.fillRect(QRect(x, 0, 4, 300), QColor(40, 80 + x % 150, 200));
    painter.end();
    return ScreenshotImage { image, 1, std::nullopt };
}

// Overlapping layers around the middle of the picture, the edited ones among them.
struct Stack
{
    std::shared_ptr<RectLayer> bottom
        = std::make_shared<RectLayer>(QPointF(120, 90), QPointF(260, 200));
    std::shared_ptr<RectLayer> edited
        = std::make_shared<RectLayer>(QPointF(150, 110), QPointF(230, 170));
    std::shared_ptr<TextLayer> text
        = std::make_shared<TextLayer>(QPointF(140, 150), QStringLiteral("Note"));
    std::shared_ptr<ArrowLayer> top
        = std::make_shared<ArrowLayer>(QPointF(110, 100), QPointF(250, 180));

    // Runs from the lowest layer to the topmost, so the edited rectangle has one layer beneath it
    // and two above.
    LayerList list() const { return { bottom, edited, text, top }; }
};

// What a canvas drawing the same note for the first time shows.
QImage freshRender(const CanvasView &shown)
{
    // Takes the picture from the shown canvas, so a cropped picture is compared with a cropped
    // one. The selection is not carried over, which is why the check clears it before rendering.
    CanvasView fresh(*shown.screenshot());
    fresh.replaceLayers(shown.layers());
    fresh.setCanvasPadding(shown.canvasPadding());
    fresh.setZoom(shown.zoom());
    return renderCanvas(fresh);
}

} // namespace

// Every way a layer changes in place, each done twice running (the second repaint starts from
// what lies beneath the edited layer) and then below it: what the canvas shows is what a fresh
// canvas draws, pixel for pixel.
TEST(CanvasViewRepaintCache, EveryEditRepaintsAsAFreshCanvasDraws)
{
    // Declared first and so destroyed last, after the canvases that are built while it is in
    // force.
    TemporaryDefaults defaults;
    for (const double zoom : { 1.0, 0.75 }) {
        // Each zoom gets its own undo manager, canvas and layers, so nothing edited at 1.0 carries
        // over to 0.75. The manager is declared before the canvas that holds a pointer to it and
        // so outlives it.
        UndoManager undo;
        CanvasView canvas(stripedPicture());
        canvas.setUndoManager(&undo);
        canvas.resize(canvas.sizeHint());
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        Stack stack;
        canvas.replaceLayers(stack.list());
        canvas.setCanvasPadding(CanvasPadding(10, 10, 10, 10));
        canvas.setZoom(zoom);
        // Draws everything once before the first edit, so that edit already meets a canvas with an
        // earlier repaint behind it.
        renderCanvas(canvas);
        CanvasMouseDriver mouse(canvas);

        const auto check = [&](const char *step) {
            CanvasMouseDriver::settle();
            const auto selected = canvas.selection();
            CanvasViewTesting::setSelection(canvas, nullptr);
            const QImage shown = renderCanvas(canvas);
            EXPECT_EQ(differingShare(shown, freshRender(canvas), 0), 0) << step << " at " << zoom;
            // Puts the selection back, so the check leaves the canvas as the edit left it.
            CanvasViewTesting::setSelection(canvas, selected);
        };
        const auto select = [&](const std::shared_ptr<AnnotationLayer> &layer) {
            canvas.setTool(EditorTool::select);
            CanvasViewTesting::setSelection(canvas, layer);
        };

        // The entries capture the locals by reference and run in this order. The undo and redo
        // entries act on what the edits before them left in the undo manager.
        const std::vector<std::pair<const char *, std::function<void()>>> edits {
            { "a drag of the body",
                [&] {
                    select(stack.edited);
                    mouse.drag({ QPointF(152, 140), QPointF(160, 146), QPointF(170, 150) });
                } },
            { "a drag of a handle",
                [&] {
                    select(stack.edited);
                    // Read anew on each run, because the drags before it have moved the corner.
                    const QPointF corner = stack.edited->handlePositions().front().position;
                    mouse.drag({ corner, corner + QPointF(6, 4), corner + QPointF(12, 8) });
                } },
            { "a nudge", [&] { canvas.nudgeSelection(stack.edited, QPointF(3, -2)); } },
            { "a restyle",
                [&] {
                    select(stack.edited);
                    canvas.setCurrentStrokeColor(RgbaF { 0.1, 0.7, 0.2, 1 });
                    canvas.setCurrentLineWidth(7);
                } },
            { "a rotation", [&] { canvas.applyRotation(0.4, stack.edited); } },
            { "a flip", [&] { canvas.flipHorizontal(stack.edited); } },
            { "an undo", [&] { undo.undo(); } },
            { "a redo", [&] { undo.redo(); } },
            { "a change made outside the canvas",
                [&] {
                    stack.edited->cornerRadius = 9;
                    // Written straight to the layer with no call to the canvas. On the second run
                    // the radius is 9 already, but p2 still moves 4 further, so the layer changes
                    // both times.
                    stack.edited->p2 += QPointF(4, 0);
                } },
            { "typing into a text",
                [&] {
                    CanvasViewTesting::setEditingTextLayer(canvas, stack.text);
                    canvas.setFocus();
                    QTest::keyClicks(&canvas, QStringLiteral("ab"));
                    // Ends editing before the check, since the fresh canvas has no text being
                    // edited. The next run therefore has to enter editing again.
                    canvas.exitTextEditing();
                } },
            { "an edit beneath the last one",
                [&] { canvas.nudgeSelection(stack.bottom, QPointF(-2, 1)); } },
            { "a crop and its undo",
                [&] {
                    canvas.applyCrop(QRectF(20, 20, 300, 220));
                    // Checks the cropped state inside the step, because the undo that follows
                    // removes it before the loop makes its own check. The undo also lets the
                    // second run crop the same picture again.
                    check("a crop");
                    undo.undo();
                } },
            { "an auto-redaction and its undo",
                [&] {
                    canvas.beginAutoRedact(
                        { RedactProposal { QUuid::createUuid(), QRectF(140, 120, 60, 14),
                            PIIClass::email, QStringLiteral("a@b.c") } },
                        {});
                    canvas.commitAutoRedact();
                    check("an auto-redaction");
                    undo.undo();
                } },
        };
        // The name serves only to label a failure, together with the zoom.
        for (const auto &[name, edit] : edits) {
            edit();
            check(name);
            edit();
            check(name);
        }
    }
}
