#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/GrabTextInputView.h"
#include "Quillet/App/GrabTextPreviewPanel.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/OCR/VisionOCR.h"

#include "Recents/SessionStoreTesting.h"
#include "Support/MainWindowControllerLifeTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/TextPicture.h"
#include "Support/VisionTesting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

using L = MainWindowControllerLifeTesting;

// A 500 x 200-point picture at scale 2 with lines of printed text.
ScreenshotImage printed(const std::vector<QString> &lines)
{
    TextPicture picture(QSize(1000, 400), Qt::white);
    int baseline = 80;
    for (const QString &line : lines) {
        picture.add(line, QPoint(40, baseline), "DejaVu Sans", 30, Qt::black);
        baseline += 110;
    }
    ScreenshotImage screenshot;
    screenshot.image = picture.image();
    screenshot.image.setDevicePixelRatio(2);
    screenshot.backingScale = 2;
    return screenshot;
}

QString clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? data->text() : QString();
}

class MainWindowControllerRecognition : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->setText("before");
        controller = std::make_unique<MainWindowController>(nullptr);
        // Until a test picks one: no plugin, so landing prepares no engine.
        static VisionOCR::Plugin none(QStringLiteral("/nonexistent/libQuilletVision.so"));
        L::setRecognitionPlugin(*controller, none);
        controller->window()->resize(MainWindowController::kContentSize);
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    void land(const ScreenshotImage &picture)
    {
        controller->loadScreenshot(picture, std::nullopt, false);
        QCoreApplication::processEvents();
    }
    // Waits until the toast shows a text and hands it over.
    QString nextToast(int timeout = 30000)
    {
        QString text;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                text = shownToastText(*controller);
                return !text.isEmpty();
            },
            timeout));
        return text;
    }
    void waitForTheToastToGo()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownToastText(*controller).isEmpty(); }, 5000));
    }
    void useFakePlugin(const char *lines, const char *scan, int available = 1)
    {
        VisionTesting::setFakeReplies(lines, scan, false, available);
        L::setRecognitionPlugin(*controller, VisionTesting::fakePlugin());
    }

    TemporaryDefaults defaults;
    TemporaryDataHome home;
    std::unique_ptr<MainWindowController> controller;
};

} // namespace

// The real plugin reads the word under the rectangle: with Alt straight to the clipboard, without
// it in the panel; a rectangle over white finds nothing and leaves the clipboard alone.
TEST_F(MainWindowControllerRecognition, GrabbingTextUnderARectangle)
{
    L::setRecognitionPlugin(*controller, VisionTesting::builtPlugin());
    ASSERT_TRUE(VisionOCR::isAvailable(VisionTesting::builtPlugin()));
    land(printed({ "Quarterly", "Harbour lights" }));

    // The first line's ink lies about 20 to 42 points below the top: y 158 to 180, y up.
    const QRectF firstLine(10, 150, 300, 45);
    L::grabTextRegion(*controller, firstLine, true);
    EXPECT_EQ(nextToast(), "Text copied");
    EXPECT_EQ(clipboardText(), "Quarterly");
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);

    QGuiApplication::clipboard()->setText("before");
    waitForTheToastToGo();
    L::grabTextRegion(*controller, QRectF(350, 10, 140, 40), false);
    EXPECT_EQ(nextToast(), "No text found");
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);

    L::grabTextRegion(*controller, firstLine, false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return L::grabPreviewPanel(*controller) != nullptr; }, 30000));
    auto *panel = qobject_cast<GrabTextPreviewPanel *>(L::grabPreviewPanel(*controller));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->textView()->toPlainText(), "Quarterly");
    EXPECT_EQ(clipboardText(), "before");
    // The edited text is what the copy button takes.
    panel->textView()->setPlainText("Quarterly report");
    panel->copyButton()->click();
    EXPECT_EQ(clipboardText(), "Quarterly report");
    EXPECT_EQ(shownToastText(*controller), "Text copied");
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);
}

TEST_F(MainWindowControllerRecognition, GrabbingAllTextCountsTheCopiedLines)
{
    L::setRecognitionPlugin(*controller, VisionTesting::builtPlugin());
    struct Case
    {
        std::vector<QString> lines;
        const char *toast;
    };
    const std::vector<Case> cases = {
        { { "Morning tide", "Evening shore", "Midnight harbour" }, "All text copied · 3 lines" },
        { { "Lonely lighthouse" }, "All text copied · 1 line" },
        { {}, "No text found" },
    };
    for (const Case &c : cases) {
        QGuiApplication::clipboard()->setText("before");
        land(printed(c.lines));
        L::grabTextAll(*controller);
        EXPECT_EQ(nextToast(), c.toast);
        if (c.lines.empty())
            EXPECT_EQ(clipboardText(), "before");
        else
            EXPECT_EQ(clipboardText().split('\n').size(), qsizetype(c.lines.size()));
        waitForTheToastToGo();
    }
    EXPECT_EQ(clipboardText(), "before");
}

// The panel sits 8 points below the rectangle, aligned with its left edge, and is kept 8 points
// inside the stage; when it does not fit, the top and right edges win.
TEST_F(MainWindowControllerRecognition, TheGrabbedTextPanelIsPlacedBelowTheRectangleInsideTheStage)
{
    land(solidPicture(1600, 1000, 2, 0xffffffff)); // 800 x 500 points
    const QRect stage = L::stageFrame(*controller);
    CanvasView *canvas = controller->canvas();
    QWidget *content = controller->window()->centralWidget();
    const auto inContent = [&](QPointF canvasPoint) {
        return canvas->mapTo(content, canvas->widgetPoint(canvasPoint));
    };

    L::presentGrabPreview(*controller, "middle", QRectF(200, 200, 100, 50));
    QWidget *panel = L::grabPreviewPanel(*controller);
    ASSERT_TRUE(panel);
    const QPointF corner = inContent(QPointF(200, 200)); // the rectangle's lower left
    EXPECT_NEAR(panel->x(), corner.x(), 1);
    EXPECT_NEAR(panel->y(), corner.y() + 8, 1);

    // Near the stage's lower-left corner: pushed up and right to 8 points inside.
    L::presentGrabPreview(*controller, "corner", QRectF(-1000, -1000, 20, 20));
    panel = L::grabPreviewPanel(*controller);
    ASSERT_TRUE(panel);
    EXPECT_EQ(content->findChildren<GrabTextPreviewPanel *>().size(), 2u); // one on its way out
    EXPECT_EQ(panel->x(), stage.x() + 8);
    EXPECT_EQ(panel->y() + panel->height(), stage.y() + stage.height() - 8);

    // Past the top right: the panel's top and right edges stay 8 points inside.
    L::presentGrabPreview(*controller, "far", QRectF(5000, 5000, 20, 20));
    panel = L::grabPreviewPanel(*controller);
    EXPECT_EQ(panel->x() + panel->width(), stage.x() + stage.width() - 8);
    EXPECT_GE(panel->y(), stage.y() + 8);

    // A panel larger than the stage: its top and right edges stay 8 points inside.
    const QRect huge
        = L::grabPreviewFrame(*controller, QRectF(-1000, -1000, 5, 5), QSize(5000, 5000));
    EXPECT_EQ(huge.y(), stage.y() + 8);
    EXPECT_EQ(huge.x() + huge.width(), stage.x() + stage.width() - 8);
}

// Esc while the panel shows closes it and goes no further; without a panel it reaches the canvas.
TEST_F(MainWindowControllerRecognition, EscClosesThePanelAndIsNotPassedOn)
{
    land(solidPicture(800, 600, 2, 0xffffffff));
    CanvasView *canvas = controller->canvas();
    const auto layer = std::make_shared<RectLayer>(QPointF(10, 10), QPointF(60, 60));
    canvas->addLayer(layer);
    ASSERT_EQ(canvas->selection(), layer);

    L::presentGrabPreview(*controller, "some text", QRectF(10, 10, 50, 20));
    QWidget *panel = L::grabPreviewPanel(*controller);
    ASSERT_TRUE(panel);
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);
    EXPECT_EQ(canvas->selection(), layer);

    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_EQ(canvas->selection(), nullptr);

    // The panel's own close button ends it the same way.
    L::presentGrabPreview(*controller, "again", QRectF(10, 10, 50, 20));
    auto *again = qobject_cast<GrabTextPreviewPanel *>(L::grabPreviewPanel(*controller));
    ASSERT_TRUE(again);
    again->closeButton()->click();
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);
    EXPECT_EQ(clipboardText(), "before");
}

// The U key on the canvas scans with the real plugin; the preview's proposals cover the finding,
// the bar sits 14 points inside the stage's top-right corner, and Return blacks it out.
TEST_F(MainWindowControllerRecognition, TheUKeyScansPreviewsAndReturnCommits)
{
    L::setRecognitionPlugin(*controller, VisionTesting::builtPlugin());
    CanvasView *canvas = controller->canvas();
    // The starting canvas is no note: nothing is scanned.
    QTest::keyClick(canvas, 'u');
    QTest::qWait(200);
    EXPECT_FALSE(canvas->isAutoRedacting());
    EXPECT_TRUE(shownToastText(*controller).isEmpty());

    land(printed({ "Write to ada@example.org today", "Nothing to hide here" }));
    QTest::keyClick(canvas, 'u');
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->isAutoRedacting(); }, 30000));
    ASSERT_EQ(canvas->redactProposals().size(), 1u);
    EXPECT_EQ(canvas->redactProposals()[0].cls, PIIClass::email);
    QWidget *bar = L::autoRedactBar(*controller);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    const QRect stage = L::stageFrame(*controller);
    EXPECT_EQ(bar->x() + bar->width(), stage.x() + stage.width() - 14);
    EXPECT_EQ(bar->y(), stage.y() + 14);
    EXPECT_TRUE(canvas->hasFocus());

    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_FALSE(canvas->isAutoRedacting());
    ASSERT_EQ(canvas->layers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<RedactLayer>(canvas->layers()[0]));
    EXPECT_EQ(shownToastText(*controller), "1 item redacted");
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);

    // Text without sensitive data: a toast and no bar.
    waitForTheToastToGo();
    land(printed({ "Nothing to hide here" }));
    L::startAutoRedact(*controller);
    EXPECT_EQ(nextToast(), "No PII detected");
    EXPECT_FALSE(canvas->isAutoRedacting());
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);
}

TEST_F(MainWindowControllerRecognition, CommittingReportsTheCountAndTheBarGoesEveryTime)
{
    land(solidPicture(800, 600, 2, 0xffffffff));
    CanvasView *canvas = controller->canvas();
    const auto proposals = [](int count) {
        std::vector<RedactProposal> list;
        for (int i = 0; i < count; ++i)
            list.push_back({ QUuid::createUuid(), QRectF(10, 10 + 30 * i, 80, 20), PIIClass::email,
                "x@y.io" });
        return list;
    };
    struct Case
    {
        int count;
        const char *toast;
    };
    for (const Case &c : { Case { 3, "3 items redacted" }, Case { 1, "1 item redacted" } }) {
        canvas->beginAutoRedact(proposals(c.count), {});
        L::presentAutoRedactController(*controller, canvas->redactProposals());
        ASSERT_TRUE(L::autoRedactBar(*controller));
        L::commitAutoRedactFlow(*controller);
        EXPECT_EQ(shownToastText(*controller), c.toast);
        EXPECT_EQ(L::autoRedactBar(*controller), nullptr);
    }
    const size_t layers = canvas->layers().size();
    EXPECT_EQ(layers, 4u);

    // All proposals dismissed: nothing added, no toast, and the bar still goes.
    waitForTheToastToGo();
    canvas->beginAutoRedact(proposals(1), {});
    L::presentAutoRedactController(*controller, canvas->redactProposals());
    {
        const RedactProposal only = canvas->redactProposals()[0];
        const QRectF dismiss = CanvasView::redactDismissRect(only);
        QTest::mouseClick(
            canvas, Qt::LeftButton, {}, canvas->widgetPoint(dismiss.center()).toPoint());
    }
    EXPECT_TRUE(canvas->redactProposals().empty());
    EXPECT_TRUE(L::autoRedactBar(*controller)); // the preview is still on
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_EQ(canvas->layers().size(), layers);
    EXPECT_TRUE(shownToastText(*controller).isEmpty());
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);

    // The bar's Cancel ends the preview without layers.
    canvas->beginAutoRedact(proposals(2), {});
    L::presentAutoRedactController(*controller, canvas->redactProposals());
    auto *bar = qobject_cast<AutoRedactController *>(L::autoRedactBar(*controller));
    ASSERT_TRUE(bar);
    bar->onCancel();
    EXPECT_FALSE(canvas->isAutoRedacting());
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);
    EXPECT_EQ(canvas->layers().size(), layers);
}

// A missing plugin, or one without its model, answers every action with the same toast, and no
// recognition runs.
TEST_F(MainWindowControllerRecognition, WithoutThePluginOrItsModelEveryActionSaysUnavailable)
{
    land(printed({ "Write to ada@example.org" }));
    VisionOCR::Plugin missing("/nonexistent/libQuilletVision.so");
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            L::setRecognitionPlugin(*controller, missing);
        else
            useFakePlugin(
                R"([{"t":"hello","x":0,"y":0,"w":1,"h":1}])", R"({"tokens":[],"proposals":[]})", 0);
        const int releasedBefore = VisionTesting::fakeCounts().released;
        const std::vector<std::function<void()>> actions = {
            [&] { L::grabTextRegion(*controller, QRectF(0, 0, 100, 100), true); },
            [&] { L::grabTextAll(*controller); },
            [&] { L::startAutoRedact(*controller); },
        };
        for (const auto &action : actions) {
            action();
            EXPECT_EQ(shownToastText(*controller), "Text recognition unavailable") << round;
            controller->canvas()->setFocus();
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(VisionTesting::fakeCounts().released, releasedBefore);
        EXPECT_EQ(clipboardText(), "before");
        EXPECT_FALSE(controller->canvas()->isAutoRedacting());
    }
}

// While recognition runs the window goes on: it repaints and handles keys; the result arrives
// afterwards.
TEST_F(MainWindowControllerRecognition, TheWindowStaysResponsiveDuringALongRecognition)
{
    useFakePlugin(R"([{"t":"slow text","x":0.1,"y":0.1,"w":0.5,"h":0.1}])",
        R"({"tokens":[],"proposals":[]})");
    land(solidPicture(800, 600, 2, 0xffffffff));
    CanvasView *canvas = controller->canvas();

    VisionTesting::holdFakeRecognition(true);
    L::grabTextAll(*controller);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return VisionTesting::fakeRecognitionsWaiting() == 1; }, 5000));

    int paints = 0;
    struct PaintCounter : QObject
    {
        int &count;
        explicit PaintCounter(int &c)
            : count(c)
        { }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    canvas->installEventFilter(&counter);
    canvas->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
    QTest::keyClick(canvas, 'a');
    EXPECT_EQ(canvas->tool(), EditorTool::arrow);
    EXPECT_TRUE(shownToastText(*controller).isEmpty());
    EXPECT_EQ(VisionTesting::fakeRecognitionsWaiting(), 1);
    canvas->removeEventFilter(&counter);

    VisionTesting::holdFakeRecognition(false);
    EXPECT_EQ(nextToast(5000), "All text copied · 1 line");
    EXPECT_EQ(clipboardText(), "slow text");
}

// A result that arrives after its note was replaced is dropped; landing closes the panel and the
// preview before the new picture shows.
TEST_F(MainWindowControllerRecognition, ResultsForAReplacedNoteAreDroppedAndLandingClosesOverlays)
{
    useFakePlugin(R"([{"t":"old note","x":0.1,"y":0.1,"w":0.5,"h":0.1}])",
        R"({"tokens":[],"proposals":[{"t":"a@b.io","c":"email","x":0.1,"y":0.1,"w":0.3,"h":0.1}]})");
    land(solidPicture(800, 600, 2, 0xffffffff));
    CanvasView *canvas = controller->canvas();

    VisionTesting::holdFakeRecognition(true);
    L::grabTextAll(*controller);
    L::startAutoRedact(*controller);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return VisionTesting::fakeRecognitionsWaiting() == 2; }, 5000));
    land(solidPicture(400, 400, 2, 0xff000000));
    VisionTesting::holdFakeRecognition(false);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(100);
    EXPECT_TRUE(shownToastText(*controller).isEmpty());
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_FALSE(canvas->isAutoRedacting());
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);

    // The same scan on the note now in the editor comes through.
    L::startAutoRedact(*controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->isAutoRedacting(); }, 5000));
    ASSERT_TRUE(L::autoRedactBar(*controller));
    L::presentGrabPreview(*controller, "panel", QRectF(10, 10, 40, 20));
    ASSERT_TRUE(L::grabPreviewPanel(*controller));

    // The picture on the canvas when the preview ends: still the old one.
    std::optional<QSizeF> pictureWhenPreviewEnded;
    const auto wired = canvas->onRedactProposalsChanged;
    canvas->onRedactProposalsChanged = [&](const std::vector<RedactProposal> &proposals) {
        pictureWhenPreviewEnded = canvas->screenshot()->pointSize();
        wired(proposals);
    };
    land(solidPicture(300, 300, 2, 0xff00ff00));
    EXPECT_EQ(pictureWhenPreviewEnded, QSizeF(200, 200));
    EXPECT_EQ(L::grabPreviewPanel(*controller), nullptr);
    EXPECT_EQ(L::autoRedactBar(*controller), nullptr);
    EXPECT_FALSE(canvas->isAutoRedacting());
    EXPECT_TRUE(canvas->layers().empty());
}

// The engine and its model load in the background once a note is there, never at launch, so the
// first recognition does not wait for them and an empty editor costs nothing.
TEST_F(MainWindowControllerRecognition, TheEngineIsPreparedWhenANoteLandsNotAtLaunch)
{
    VisionTesting::setFakeReplies("[]", R"({"tokens":[],"proposals":[]})");
    VisionOCR::Plugin plugin(VisionTesting::fakePlugin().path());
    L::setRecognitionPlugin(*controller, plugin);
    QTest::qWait(100);
    EXPECT_EQ(plugin.loadAttempts(), 0);
    land(solidPicture(200, 200, 2, 0xffffffff));
    EXPECT_TRUE(QTest::qWaitFor([&] { return plugin.loadAttempts() == 1; }, 5000));
    land(solidPicture(100, 100, 2, 0xffffffff));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(plugin.loadAttempts(), 1);
}
