#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/Capture/SelectionCoordinator.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// Release to note: from the end of the selection on the frozen overlay (the mouse release) to the
// note installed on the canvas, in process. The floor is the one step no path can skip, cutting
// the rectangle out of the frozen screen. "Cut and land" is the capture coordinator's own part
// with an editor that only keeps the picture; "into the editor" lands it in the real window
// controller, whose landing (the previous note's save) is part of the figure. The selection is a
// 1200 × 800 point rectangle on a frozen 1920 × 1080 screen at scale 1.

namespace {

const QRect kScreen(0, 0, 1920, 1080);
// In global points, y up from the primary display's lower-left corner.
const QRectF kSelection(300, 130, 1200, 800);

QImage frozenScreen()
{
    QImage picture(kScreen.size(), QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return picture;
}

const QList<SelectionCoordinator::FrozenScreen> &frozen()
{
    static const QList<SelectionCoordinator::FrozenScreen> screens { { kScreen, frozenScreen() } };
    return screens;
}

// Forwards to the real controller when there is one; counts the landings either way.
class CountingEditor : public CaptureReceiver
{
public:
    explicit CountingEditor(MainWindowController *controller)
        : m_controller(controller)
    { }
    int issueLoadToken() override
    {
        return m_controller ? m_controller->issueLoadToken() : ++m_counter;
    }
    bool isLoadTokenCurrent(int token) const override
    {
        return m_controller ? m_controller->isLoadTokenCurrent(token) : token == m_counter;
    }
    void prepareForCaptureLanding() override
    {
        QElapsedTimer clock;
        clock.start();
        if (m_controller)
            m_controller->prepareForCaptureLanding();
        preparing += clock.nsecsElapsed();
    }
    void hideForCapture() override { }
    void showAfterCapture() override { }
    void fadeOutForCapture(std::function<void()> completion) override
    {
        if (m_controller)
            m_controller->fadeOutForCapture(std::move(completion));
        else
            completion();
    }
    void fadeInAfterCapture() override { ++fadeIns; }
    void loadScreenshot(
        const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture) override
    {
        QElapsedTimer clock;
        clock.start();
        if (m_controller)
            m_controller->loadScreenshot(screenshot, token, isCapture);
        else
            benchmark::DoNotOptimize(screenshot.image.constBits());
        loading += clock.nsecsElapsed();
        ++landings;
    }

    // Time spent in the editor's two landing steps, nanoseconds.
    qint64 preparing = 0;
    qint64 loading = 0;
    int landings = 0;
    int fadeIns = 0;

private:
    MainWindowController *m_controller;
    int m_counter = 0;
};

void BM_ReleaseToNote_Floor(benchmark::State &state)
{
    const QImage &screen = frozen().first().picture;
    const QRect rect(300, 150, 1200, 800);
    for (auto _ : state) {
        const QImage cut = screen.copy(rect);
        benchmark::DoNotOptimize(cut.constBits());
    }
}
BENCHMARK(BM_ReleaseToNote_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void releaseToNote(benchmark::State &state, bool intoEditor)
{
    QTemporaryDir folder;
    auto previousDefaults = UserDefaults::replaceStandard(
        std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("preferences.json"))));
    {
        CaptureCoordinator coordinator;
        std::unique_ptr<MainWindowController> controller;
        if (intoEditor)
            controller = std::make_unique<MainWindowController>(
                &coordinator, folder.filePath(QStringLiteral("sessions")));
        CountingEditor editor(controller.get());
        coordinator.attachMainWindow(&editor);
        SelectionCoordinator::Completion completion;
        CaptureCoordinator::Services &services = coordinator.services();
        services.beginSelection = [&](SelectionCoordinator::Completion c) { completion = c; };
        services.verifyOverlaysGone = [](double) { return QtFuture::makeReadyFuture(true); };

        for (auto _ : state) {
            state.PauseTiming();
            const int landed = editor.landings;
            coordinator.captureRegion();
            while (!completion)
                QCoreApplication::processEvents();
            state.ResumeTiming();

            // The release: the cut and the selection's completion, then the event loop until the
            // note is in.
            SelectionCoordinator::SelectionResult result { kSelection, nullptr,
                SelectionCoordinator::cutFrozen(frozen(), kScreen, kSelection, 1.0) };
            std::exchange(completion, nullptr)(std::move(result));
            while (editor.landings == landed)
                QCoreApplication::processEvents();

            state.PauseTiming();
            while (coordinator.isCaptureInFlight())
                QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        if (editor.fadeIns != int(state.iterations()))
            state.SkipWithError("a landing did not bring the window back");
        // Where the editor's share goes: the landing's preparation (the previous note's save)
        // and the load itself.
        const double iterations = std::max<double>(1, double(state.iterations()));
        state.counters["prepare_ms"] = double(editor.preparing) / 1e6 / iterations;
        state.counters["load_ms"] = double(editor.loading) / 1e6 / iterations;
    }
    UserDefaults::replaceStandard(std::move(previousDefaults));
}

void BM_ReleaseToNote_CutAndLand(benchmark::State &state)
{
    releaseToNote(state, false);
}
BENCHMARK(BM_ReleaseToNote_CutAndLand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReleaseToNote_IntoTheEditor(benchmark::State &state)
{
    releaseToNote(state, true);
}
BENCHMARK(BM_ReleaseToNote_IntoTheEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
