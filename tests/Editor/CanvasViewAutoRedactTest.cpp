#include "Quillet/App/AutoRedactChip.h"
#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/OCR/OCRService.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/BoxTestLayer.h"
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"
#include "Support/PixelAssertions.h"
#include "Support/TemporaryDefaults.h"
#include "Support/TextPicture.h"
#include "Support/VisionTesting.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

RedactProposal proposal(QRectF rect, std::optional<PIIClass> cls = PIIClass::email,
    QString text = QStringLiteral("someone@example.org"))
{
    return { QUuid::createUuid(), rect, cls, std::move(text) };
}

std::vector<QUuid> idsOf(const std::vector<RedactProposal> &proposals)
{
    std::vector<QUuid> ids;
    for (const RedactProposal &each : proposals)
        ids.push_back(each.id);
    return ids;
}

class CanvasViewAutoRedact : public ::testing::Test
{
protected:
    TemporaryDefaults defaults;
    UndoManager undo;
    CanvasView canvas { canvasPicture(QSizeF(400, 200)) };
    int mutations = 0;
    int commitRequests = 0;
    // Every report of onRedactProposalsChanged, in order.
    std::vector<std::vector<RedactProposal>> reports;

    void SetUp() override
    {
        canvas.setUndoManager(&undo);
        canvas.onMutation = [this] { ++mutations; };
        canvas.onCommitAutoRedact = [this] { ++commitRequests; };
        canvas.onRedactProposalsChanged = [this](const std::vector<RedactProposal> &proposals) {
            reports.push_back(proposals);
        };
    }
    // The step of the current event closes here, as when control returns to the event loop.
    void endEvent() { undo.endUndoGrouping(); }

    // Presses and keys go through the canvas's own dispatch: a press at an exact canvas point
    // enters right after the conversion from widget pixels, a key as the window system sends it.
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {})
    {
        CanvasViewTesting::click(canvas, at, modifiers);
    }
    void key(int key, const QString &text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&canvas, &event);
    }
};

} // namespace

TEST_F(CanvasViewAutoRedact, BeginShowsTheProposalsAndClearsTheSelection)
{
    EXPECT_FALSE(canvas.isAutoRedacting());
    const auto layer = std::make_shared<BoxTestLayer>(QRectF(10, 10, 30, 30));
    canvas.addLayer(layer);
    endEvent();
    ASSERT_EQ(canvas.selection(), layer);
    mutations = 0;

    const std::vector<RedactProposal> proposals
        = { proposal(QRectF(20, 30, 80, 14)), proposal(QRectF(20, 60, 90, 14), PIIClass::phone) };
    canvas.beginAutoRedact(proposals, { { QRectF(20, 90, 120, 14), QStringLiteral("a line") } });

    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_TRUE(canvas.isAutoRedacting());
    EXPECT_TRUE(canvas.autoRedactActive());
    EXPECT_EQ(idsOf(canvas.redactProposals()), idsOf(proposals));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(idsOf(reports[0]), idsOf(proposals));
    EXPECT_EQ(canvas.currentModeHint(),
        QStringLiteral("Preview: nothing is hidden yet · click any text to add · ↵ Black it out · "
                       "Esc cancel"));
    // Starting the preview changes nothing in the document.
    EXPECT_EQ(mutations, 0);
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_FALSE(undo.canRedo());
}

// Text being edited is left as it stands: an empty text layer is not dropped as a commit would.
TEST_F(CanvasViewAutoRedact, BeginLeavesTextEditingWithoutCommitting)
{
    const auto text = std::make_shared<TextLayer>(QPointF(50, 50), QStringLiteral("Hi"));
    canvas.addLayer(text);
    CanvasViewTesting::setEditingTextLayer(canvas, text);
    ASSERT_TRUE(text->drawEditingCursor);
    endEvent();
    mutations = 0;

    canvas.beginAutoRedact({ proposal(QRectF(100, 50, 60, 20)) }, {});
    EXPECT_EQ(canvas.editingTextLayer(), nullptr);
    EXPECT_FALSE(text->drawEditingCursor);
    ASSERT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(canvas.layers()[0], text);
    EXPECT_EQ(mutations, 0);
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");
}

// An empty text is no annotation: leaving its editing for the preview drops it, as finishing it
// would, instead of leaving an invisible layer behind.
TEST_F(CanvasViewAutoRedact, BeginDropsAnEmptyTextBeingEdited)
{
    const auto text = std::make_shared<TextLayer>(QPointF(50, 50), QString());
    canvas.addLayer(text);
    CanvasViewTesting::setEditingTextLayer(canvas, text);
    endEvent();

    canvas.beginAutoRedact({ proposal(QRectF(100, 50, 60, 20)) }, {});
    EXPECT_EQ(canvas.editingTextLayer(), nullptr);
    EXPECT_TRUE(canvas.layers().empty());
}

// The close button is 15 points square on the upper-right corner, and a click 4 points around it
// still counts: 11.5 points past the corner either way, the far edges excluded.
TEST_F(CanvasViewAutoRedact, DismissClicksReachElevenAndAHalfPointsAroundTheCorner)
{
    const QRectF rect(100, 50, 60, 20);
    EXPECT_EQ(CanvasView::redactDismissRect(proposal(rect)), QRectF(152.5, 62.5, 15, 15));
    const QPointF corner(160, 70);
    struct Case
    {
        QPointF offset;
        bool dismisses;
    };
    const std::vector<Case> cases = {
        { { 3, 3 }, true },
        { { -3, -3 }, true },
        { { 11, 11 }, true },
        { { -11.5, -11.5 }, true },
        { { 11.4, -11.4 }, true },
        { { 11.5, 0 }, false },
        { { 0, 11.5 }, false },
        { { 12, 12 }, false },
        { { -12, 0 }, false },
        // Inside the box but far from its corner: neither a dismissal nor a line.
        { { -50, -10 }, false },
    };
    for (const Case &c : cases) {
        const RedactProposal target = proposal(rect);
        const RedactProposal other = proposal(QRectF(10, 10, 40, 12));
        canvas.beginAutoRedact({ target, other }, {});
        reports.clear();
        click(corner + c.offset);
        const std::vector<QUuid> expected
            = c.dismisses ? std::vector { other.id } : std::vector { target.id, other.id };
        EXPECT_EQ(idsOf(canvas.redactProposals()), expected) << c.offset.x() << "," << c.offset.y();
        EXPECT_EQ(reports.size(), c.dismisses ? 1u : 0u);
        if (c.dismisses && !reports.empty()) {
            EXPECT_EQ(idsOf(reports.back()), expected);
        }
        EXPECT_TRUE(canvas.autoRedactActive());
    }
}

TEST_F(CanvasViewAutoRedact, AClickInOverlappingCloseButtonsDismissesTheEarlierOnly)
{
    const RedactProposal first = proposal(QRectF(100, 50, 60, 20));
    const RedactProposal second = proposal(QRectF(110, 45, 56, 30), PIIClass::card); // (166, 75)
    // Another entry with the first one's id goes with it, wherever it lies.
    RedactProposal twin = proposal(QRectF(300, 150, 40, 10));
    twin.id = first.id;
    canvas.beginAutoRedact({ first, second, twin }, {});
    click(QPointF(163, 72));
    EXPECT_EQ(idsOf(canvas.redactProposals()), std::vector { second.id });
    click(QPointF(163, 72));
    EXPECT_TRUE(canvas.redactProposals().empty());
}

TEST_F(CanvasViewAutoRedact, AClickOnARecognisedLineAddsItUnlessAProposalCoversThePoint)
{
    const CanvasView::RedactToken upper { QRectF(20, 100, 200, 20), QStringLiteral("Upper line") };
    const CanvasView::RedactToken lower { QRectF(20, 40, 150, 18), QStringLiteral("Lower line") };
    const RedactProposal existing = proposal(QRectF(80, 102, 60, 16));
    canvas.beginAutoRedact({ existing }, { upper, lower });
    reports.clear();

    // Inside a line, inside a proposal: nothing.
    click(QPointF(100, 110));
    // Four points beside a line, and empty space: nothing.
    click(QPointF(16, 49));
    click(QPointF(300, 20));
    EXPECT_EQ(idsOf(canvas.redactProposals()), std::vector { existing.id });
    EXPECT_TRUE(reports.empty());

    // Two points beside the lower line, away from every proposal: the whole line, unclassified.
    click(QPointF(18, 49));
    ASSERT_EQ(canvas.redactProposals().size(), 2u);
    const RedactProposal added = canvas.redactProposals().back();
    EXPECT_EQ(added.rect, lower.rect);
    EXPECT_EQ(added.cls, std::nullopt);
    EXPECT_EQ(added.text, lower.text);
    EXPECT_FALSE(added.id.isNull());
    EXPECT_NE(added.id, existing.id);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(idsOf(reports[0]), idsOf(canvas.redactProposals()));

    // The line is now covered, so a second click on it adds nothing more.
    click(QPointF(50, 49));
    EXPECT_EQ(canvas.redactProposals().size(), 2u);

    // Beside the existing proposal the upper line is still free: the whole line comes in.
    click(QPointF(30, 110));
    ASSERT_EQ(canvas.redactProposals().size(), 3u);
    EXPECT_EQ(canvas.redactProposals().back().rect, upper.rect);

    // A close button wins over a line under it.
    click(QPointF(220, 120));
    EXPECT_EQ(canvas.redactProposals().size(), 2u);
    EXPECT_EQ(idsOf(canvas.redactProposals()), (std::vector { existing.id, added.id }));
}

TEST_F(CanvasViewAutoRedact, DismissingTheLastKeepsThePreviewAndCommitsNothing)
{
    canvas.beginAutoRedact({ proposal(QRectF(100, 50, 60, 20)) }, {});
    click(QPointF(160, 70));
    EXPECT_TRUE(canvas.redactProposals().empty());
    EXPECT_TRUE(canvas.autoRedactActive());
    EXPECT_TRUE(canvas.isAutoRedacting());
    reports.clear();

    EXPECT_EQ(canvas.commitAutoRedact(), 0);
    endEvent();
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(mutations, 0);
    EXPECT_FALSE(canvas.isAutoRedacting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());
}

TEST_F(CanvasViewAutoRedact, CommitAddsOneBlackOutBoxPerProposalOnTopAsOneStep)
{
    const auto below = std::make_shared<BoxTestLayer>(QRectF(0, 0, 400, 200));
    canvas.addLayer(below);
    endEvent();
    mutations = 0;
    const std::vector<RedactProposal> proposals = { proposal(QRectF(20, 30, 80, 14)),
        proposal(QRectF(20.5, 60.25, 90, 14), PIIClass::phone),
        proposal(QRectF(200, 150, 120, 16), std::nullopt, QStringLiteral("Clicked line")) };
    canvas.beginAutoRedact(proposals, {});
    reports.clear();

    EXPECT_EQ(canvas.commitAutoRedact(), 3);
    ASSERT_EQ(canvas.layers().size(), 4u);
    EXPECT_EQ(canvas.layers()[0], below);
    for (size_t i = 0; i < proposals.size(); ++i) {
        const auto redact = std::dynamic_pointer_cast<RedactLayer>(canvas.layers()[i + 1]);
        ASSERT_TRUE(redact) << i;
        EXPECT_EQ(redact->p1, proposals[i].rect.topLeft()) << i; // the minimum corner, y up
        EXPECT_EQ(redact->p2, proposals[i].rect.bottomRight()) << i;
        EXPECT_EQ(redact->normalizedRect(), proposals[i].rect);
    }
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(mutations, 1);
    EXPECT_FALSE(canvas.isAutoRedacting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());
    endEvent();

    // One step, whose name stays through rounds of undo and redo.
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Auto-Redact 3 Items"));
    for (int round = 0; round < 2; ++round) {
        undo.undo();
        ASSERT_EQ(canvas.layers().size(), 1u) << round;
        EXPECT_EQ(canvas.layers()[0], below);
        EXPECT_EQ(undo.redoActionName(), QStringLiteral("Auto-Redact 3 Items")) << round;
        undo.redo();
        ASSERT_EQ(canvas.layers().size(), 4u) << round;
        for (size_t i = 0; i < proposals.size(); ++i)
            EXPECT_EQ(canvas.layers()[i + 1]->bounds(), proposals[i].rect) << round;
        EXPECT_EQ(undo.undoActionName(), QStringLiteral("Auto-Redact 3 Items")) << round;
    }
    undo.undo();
    undo.undo();
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CanvasViewAutoRedact, CommitNamesItsStepByCountAndNeedsNoUndoManager)
{
    struct Case
    {
        int count;
        const char *name;
    };
    for (const Case &c : { Case { 1, "Auto-Redact" }, Case { 2, "Auto-Redact 2 Items" },
             Case { 12, "Auto-Redact 12 Items" } }) {
        std::vector<RedactProposal> proposals;
        for (int i = 0; i < c.count; ++i)
            proposals.push_back(proposal(QRectF(10, 10 + 15 * i, 50, 12)));
        canvas.beginAutoRedact(proposals, {});
        EXPECT_EQ(canvas.commitAutoRedact(), c.count);
        endEvent();
        EXPECT_EQ(undo.undoActionName(), QString::fromUtf8(c.name));
        undo.undo();
        EXPECT_TRUE(canvas.layers().empty()) << c.count;
    }

    canvas.setUndoManager(nullptr);
    canvas.beginAutoRedact({ proposal(QRectF(10, 10, 50, 12)) }, {});
    EXPECT_EQ(canvas.commitAutoRedact(), 1);
    EXPECT_EQ(canvas.layers().size(), 1u);
}

TEST_F(CanvasViewAutoRedact, CancelAndAToolChangeEndThePreviewWithoutLayers)
{
    canvas.beginAutoRedact({ proposal(QRectF(10, 10, 50, 12)) }, {});
    reports.clear();
    canvas.cancelAutoRedact();
    EXPECT_FALSE(canvas.isAutoRedacting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());

    canvas.beginAutoRedact({ proposal(QRectF(10, 10, 50, 12)) },
        { { QRectF(10, 100, 50, 12), QStringLiteral("line") } });
    reports.clear();
    canvas.setTool(EditorTool::arrow);
    EXPECT_FALSE(canvas.isAutoRedacting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_EQ(mutations, 0);
    EXPECT_FALSE(undo.canUndo());
    // The recognised lines went too: a press on one is the tool's, not the preview's.
    click(QPointF(20, 105));
    EXPECT_TRUE(canvas.redactProposals().empty());
    EXPECT_FALSE(canvas.isAutoRedacting());
}

TEST_F(CanvasViewAutoRedact, ThePreviewTakesOverPressesReturnAndEscape)
{
    // Without the preview the press and the keys are the tool's: a press selects, Escape drops
    // the selection, a letter switches tools.
    const auto box = std::make_shared<BoxTestLayer>(QRectF(280, 0, 100, 40));
    canvas.addLayer(box);
    CanvasViewTesting::setSelection(canvas, nullptr);
    endEvent();
    click(QPointF(300, 10));
    EXPECT_EQ(canvas.selection(), box);
    key(Qt::Key_Escape);
    EXPECT_EQ(canvas.selection(), nullptr);
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(commitRequests, 0);

    const RedactProposal only = proposal(QRectF(100, 50, 60, 20));
    canvas.beginAutoRedact({ only }, { { QRectF(10, 150, 100, 14), QStringLiteral("line") } });
    // A press anywhere belongs to the preview, even one that changes nothing.
    click(QPointF(300, 10), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(canvas.redactProposals().size(), 1u);
    click(QPointF(20, 155));
    EXPECT_EQ(canvas.redactProposals().size(), 2u);

    // Return and Enter ask the window to commit; the canvas commits nothing itself.
    key(Qt::Key_Return, QStringLiteral("\r"));
    key(Qt::Key_Enter, QStringLiteral("\r"));
    EXPECT_EQ(commitRequests, 2);
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(canvas.redactProposals().size(), 2u);

    // Other keys are swallowed: no tool letter, no text typed.
    key(Qt::Key_A, QStringLiteral("a"));
    key(Qt::Key_Q, QStringLiteral("Q"));
    EXPECT_EQ(canvas.tool(), EditorTool::select);
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(canvas.redactProposals().size(), 2u);

    reports.clear();
    key(Qt::Key_Escape);
    EXPECT_FALSE(canvas.isAutoRedacting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());
    EXPECT_EQ(canvas.layers().size(), 1u);
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(commitRequests, 2);
    // The press is the tool's again.
    click(QPointF(300, 10));
    EXPECT_EQ(canvas.selection(), box);
}

// The same through real events on a shown canvas: presses go to the preview whatever the tool, and
// Return reaches the window's commit, Escape the end of the preview.
TEST(CanvasViewAutoRedactEvents, PressesAndKeysOfAShownCanvasGoToThePreview)
{
    ShownCanvas shown;
    CanvasView &canvas = *shown.canvas;
    CanvasMouseDriver mouse(canvas);
    canvas.setTool(EditorTool::pen);
    canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
    // What the window controller does on Return: commit on the canvas.
    int64_t committed = -1;
    canvas.onCommitAutoRedact = [&] { committed = canvas.commitAutoRedact(); };

    const RedactProposal first = proposal(QRectF(100, 50, 60, 20));
    const RedactProposal second = proposal(QRectF(100, 150, 80, 20), PIIClass::card);
    canvas.beginAutoRedact({ first, second }, { { QRectF(20, 250, 200, 16), "A clicked line" } });
    shown.mutations = 0;

    // A pen stroke across the picture draws nothing; a click beside a line adds it; a click on a
    // close button dismisses that proposal.
    mouse.drag({ QPointF(250, 100), QPointF(300, 120), QPointF(350, 80) });
    EXPECT_TRUE(canvas.layers().empty());
    mouse.click(QPointF(21, 248));
    mouse.click(QPointF(161, 71));
    ASSERT_EQ(canvas.redactProposals().size(), 2u);
    EXPECT_EQ(canvas.redactProposals()[0].id, second.id);
    EXPECT_EQ(canvas.redactProposals()[1].rect, QRectF(20, 250, 200, 16));
    EXPECT_EQ(shown.mutations, 0);

    // Tool letters are swallowed while the preview runs.
    QTest::keyClick(&canvas, 'a');
    EXPECT_EQ(canvas.tool(), EditorTool::pen);
    EXPECT_TRUE(canvas.isAutoRedacting());

    QTest::keyClick(&canvas, Qt::Key_Return);
    EXPECT_EQ(committed, 2);
    ASSERT_EQ(canvas.layers().size(), 2u);
    EXPECT_EQ(canvas.layers()[1]->bounds(), QRectF(20, 250, 200, 16));
    EXPECT_FALSE(canvas.isAutoRedacting());
    CanvasMouseDriver::settle();
    EXPECT_EQ(shown.undo.undoActionName(), "Auto-Redact 2 Items");

    // Escape leaves a new preview without adding anything; the next press is the pen's again.
    canvas.beginAutoRedact({ proposal(QRectF(10, 10, 30, 10)) }, {});
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas.isAutoRedacting());
    EXPECT_EQ(canvas.layers().size(), 2u);
    mouse.drag({ QPointF(250, 100), QPointF(300, 120), QPointF(350, 80) });
    EXPECT_EQ(canvas.layers().size(), 3u);
}

// A tinted, dashed box with a dark close button on its corner, drawn over the layers, and gone
// once the preview ends.
TEST_F(CanvasViewAutoRedact, DrawsTintedDashedBoxesWithCloseButtonsOverTheLayers)
{
    canvas.addLayer(std::make_shared<RedactLayer>(QPointF(100, 50), QPointF(140, 90)));
    endEvent();
    canvas.beginAutoRedact({ proposal(QRectF(100, 50, 80, 40)) }, {});
    const QImage shown = renderCanvas(canvas);
    ASSERT_EQ(shown.size(), QSize(400, 200));
    const auto at = [&](double x, double y) { return canvas.widgetPoint(QPointF(x, y)).toPoint(); };

    const QColor accent = QuilletStyle::accent();
    const auto tintOver = [&](QColor base) {
        return QColor::fromRgbF(float(base.redF() * 0.86 + accent.redF() * 0.14),
            float(base.greenF() * 0.86 + accent.greenF() * 0.14),
            float(base.blueF() * 0.86 + accent.blueF() * 0.14));
    };
    EXPECT_TRUE(pixelNear(shown, at(160.5, 69.5), tintOver(Qt::white), 3));
    EXPECT_TRUE(pixelNear(shown, at(120.5, 69.5), tintOver(Qt::black), 3));
    // The close disc beside its glyph, and the glyph's middle.
    EXPECT_TRUE(pixelNear(shown, at(175.5, 89.5), QColor::fromRgbF(0.14f, 0.11f, 0.19f), 6));
    const QColor glyph = shown.pixelColor(at(180, 90));
    EXPECT_GT(glyph.lightness(), 160);
    // Dashes of 5 points and gaps of 3 along the lower edge, starting at its left end.
    const QColor dash = shown.pixelColor(at(102.5, 50.5));
    const QColor gap = shown.pixelColor(at(106.5, 50.5));
    EXPECT_LT(dash.green(), 180);
    EXPECT_GT(gap.green(), 220);
    EXPECT_GT(dash.red(), 200);
    // Outside everything the picture shows as it is.
    EXPECT_TRUE(pixelNear(shown, at(300, 150), Qt::white, 0));

    canvas.cancelAutoRedact();
    const QImage after = renderCanvas(canvas);
    EXPECT_TRUE(pixelNear(after, at(160.5, 69.5), Qt::white, 0));
    EXPECT_TRUE(pixelNear(after, at(175.5, 89.5), Qt::white, 0));
    EXPECT_TRUE(pixelNear(after, at(120.5, 69.5), Qt::black, 0));
}

// The whole road with the real plugin: one scan of a drawn picture, its three findings as the
// preview's boxes over the right pixels, the bar's chips, and black pixels after the commit.
TEST(CanvasViewAutoRedactEndToEnd, ScanPreviewCommitAndFlattenBlackOutTheFindings)
{
    TemporaryDefaults defaults;
    VisionOCR::Plugin &plugin = VisionTesting::builtPlugin();
    ASSERT_TRUE(VisionOCR::isAvailable(plugin));

    TextPicture picture(QSize(1000, 400), Qt::white);
    const auto mail = picture.add(
        "Write to ada@example.org today", QPoint(40, 80), "DejaVu Sans", 28, Qt::black);
    const auto call = picture.add(
        "Call (555) 123-4567 after noon", QPoint(40, 200), "DejaVu Sans", 28, Qt::black);
    const auto card = picture.add(
        "Card 4111 1111 1111 1111 on file", QPoint(40, 320), "DejaVu Sans", 28, Qt::black);
    ScreenshotImage screenshot;
    screenshot.image = picture.image();
    screenshot.image.setDevicePixelRatio(2);
    screenshot.backingScale = 2; // 500 x 200 points

    const auto scan = OCRService::redactScan(screenshot, plugin);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->proposals.size(), 3u);
    ASSERT_EQ(scan->tokens.size(), 3u);

    // What the window controller hands the canvas: fresh ids, lines as rectangle and text.
    std::vector<RedactProposal> proposals;
    for (const OCRService::CanvasProposal &each : scan->proposals)
        proposals.push_back({ QUuid::createUuid(), each.rect, each.cls, each.text });
    std::vector<CanvasView::RedactToken> tokens;
    for (const OCRService::CanvasToken &each : scan->tokens)
        tokens.push_back({ each.rect, each.text });

    UndoManager undo;
    CanvasView canvas(screenshot);
    canvas.setUndoManager(&undo);
    AutoRedactController bar;
    canvas.onRedactProposalsChanged
        = [&bar](const std::vector<RedactProposal> &current) { bar.update(current); };
    canvas.beginAutoRedact(proposals, tokens);

    struct Expected
    {
        TextPicture::Line line;
        QString drawn;
        PIIClass cls;
    };
    const std::vector<Expected> expected = { { mail, "ada@example.org", PIIClass::email },
        { call, "(555) 123-4567", PIIClass::phone },
        { card, "4111 1111 1111 1111", PIIClass::card } };
    // Pixels (top-left origin) to canvas points (y up) and back.
    const auto toCanvas = [](const QRect &ink) {
        return QRectF(ink.x() / 2.0, (400 - ink.y() - ink.height()) / 2.0, ink.width() / 2.0,
            ink.height() / 2.0);
    };
    std::vector<QRect> inks;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        const RedactProposal &shown = canvas.redactProposals()[i];
        EXPECT_EQ(shown.cls, e.cls) << i;
        EXPECT_EQ(QString(shown.text).remove(u' '), QString(e.drawn).remove(u' ')) << i;
        const QRect ink = picture.inkOf(e.line, e.line.text.indexOf(e.drawn), e.drawn.size());
        inks.push_back(ink);
        const QRectF inkPoints = toCanvas(ink);
        EXPECT_TRUE(shown.rect.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(inkPoints)) << i;
        // The match's own box, not its whole line.
        EXPECT_LT(shown.rect.width(), inkPoints.width() + 8) << i;
    }

    ASSERT_EQ(bar.chips().size(), 3u);
    EXPECT_EQ(bar.chips()[0]->text(), "1 email");
    EXPECT_EQ(bar.chips()[1]->text(), "1 phone");
    EXPECT_EQ(bar.chips()[2]->text(), "1 card");
    EXPECT_EQ(bar.countLabel()->text(), "3 found · not hidden yet");

    EXPECT_EQ(canvas.commitAutoRedact(), 3);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), "Auto-Redact 3 Items");
    EXPECT_TRUE(bar.chips().empty());

    const auto flattened
        = Flattener::flatten(screenshot, canvas.layers(), CanvasPadding(), MarginColor::white);
    ASSERT_TRUE(flattened);
    const QImage out = flattened->convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(1000, 400));
    for (size_t i = 0; i < inks.size(); ++i) {
        int bright = 0;
        for (int y = inks[i].top(); y <= inks[i].bottom(); ++y) {
            for (int x = inks[i].left(); x <= inks[i].right(); ++x) {
                if (qGray(out.pixel(x, y)) > 8)
                    ++bright;
            }
        }
        EXPECT_EQ(bright, 0) << i;
        // The rest of the line stays readable: the background right after the match is white.
        const auto box = std::dynamic_pointer_cast<RedactLayer>(canvas.layers()[i]);
        ASSERT_TRUE(box);
        const QPoint beside(
            int(std::ceil(box->normalizedRect().right() * 2)) + 3, inks[i].center().y());
        EXPECT_GT(qGray(out.pixel(beside)), 200) << i;
    }
    // The words before the findings are untouched ink, not black boxes.
    const QRect write = picture.inkOf(mail, 0, 5);
    int white = 0;
    for (int x = write.left(); x <= write.right(); ++x)
        white += qGray(out.pixel(x, write.center().y())) > 200 ? 1 : 0;
    EXPECT_GT(white, 0);
}
