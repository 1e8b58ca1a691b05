/*
 * Puts the real capture coordinator and editor window controller behind the two ports. Each
 * adapter holds its object by value and forwards to it, so the object lives exactly as long as the
 * port. The two are joined in makeMainWindow(), which takes the real coordinator out of its
 * adapter and passes it to the window adapter, whose constructor attaches the controller to it.
 * The coordinator therefore has to be made first.
 */
#include "Quillet/App/AppDelegateWiring.h"

#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/HelpGuides.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/Recents/SessionStore.h"

#include <QMainWindow>

namespace {

// The capture coordinator, which binds the region shortcut when it is made.
class CoordinatorAdapter final : public CoordinatorPort
{
public:
    void captureRegion() override { m_coordinator.captureRegion(); }
    void captureFullScreen() override { m_coordinator.captureFullScreen(); }
    void openImageFromDisk() override { m_coordinator.openImageFromDisk(); }
    void openPDFFromDisk() override { m_coordinator.openPDFFromDisk(); }
    void openBlankCanvas() override { m_coordinator.openBlankCanvas(); }
    void pasteFromClipboard() override { m_coordinator.pasteFromClipboard(); }
    // The shortcut offered to the settings form is the one for region capture.
    GlobalShortcut *captureShortcut() override { return m_coordinator.regionShortcut(); }

    // Not part of the port; makeMainWindow() needs the concrete object to build the window
    // controller.
    CaptureCoordinator *coordinator() { return &m_coordinator; }

private:
    CaptureCoordinator m_coordinator;
};

class MainWindowPort final : public WindowControllerPort
{
public:
    // The coordinator reaches the window only through its capture operations, and holds it weakly.
    explicit MainWindowPort(CaptureCoordinator *coordinator)
        : m_controller(coordinator)
    {
        HelpGuides::addHelpActions(m_controller.window());
        // Without a coordinator the window is still built, only not attached to one.
        if (coordinator)
            coordinator->attachMainWindow(&m_controller);
    }

    QWidget *window() const override { return m_controller.window(); }
    void showWindow() override { m_controller.showWindow(); }
    bool shouldTerminate() override { return m_controller.shouldTerminate(); }
    void prepareForTermination() override { m_controller.prepareForTermination(); }
    void discardCurrentNote() override { m_controller.discardCurrentNote(); }
    void loadFromRecent(const QUuid &id) override { m_controller.loadFromRecent(id); }
    std::optional<QImage> recentThumbnail(const QUuid &id) override
    {
        return m_controller.recentThumbnail(id);
    }
    void deleteRecent(const QUuid &id) override { m_controller.deleteRecent(id); }
    QList<RecentEntry> recentCaptures() override { return m_controller.recentCaptures(); }
    SessionStore *sessionStore() const override { return m_controller.sessionStore(); }
    // This and the next two replace port defaults that do nothing; with those, loadSharedImage()
    // would return false and no shared picture would land.
    int issueSharedLoadToken() override { return m_controller.issueLoadToken(); }
    void showOpeningPicture(bool opening) override { m_controller.showOpeningPicture(opening); }
    bool loadSharedImage(const ScreenshotImage &screenshot, int token) override
    {
        return m_controller.loadSharedImage(screenshot, token);
    }

private:
    MainWindowController m_controller;
};

} // namespace

namespace AppDelegateWiring {

std::unique_ptr<CoordinatorPort> makeCoordinator()
{
    return std::make_unique<CoordinatorAdapter>();
}

std::unique_ptr<WindowControllerPort> makeMainWindow(CoordinatorPort *coordinator)
{
    // The cast gives null for a null port or another implementation of it, and the window is then
    // made without a coordinator.
    auto *adapter = dynamic_cast<CoordinatorAdapter *>(coordinator);
    return std::make_unique<MainWindowPort>(adapter ? adapter->coordinator() : nullptr);
}

} // namespace AppDelegateWiring
