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
    GlobalShortcut *captureShortcut() override { return m_coordinator.regionShortcut(); }

private:
    CaptureCoordinator m_coordinator;
};

class MainWindowPort final : public WindowControllerPort
{
public:
    MainWindowPort()
        : m_controller(nullptr)
    {
        HelpGuides::addHelpActions(m_controller.window());
    }

    QWidget *window() const override { return m_controller.window(); }
    void showWindow() override { m_controller.showWindow(); }
    void prepareForTermination() override { }
    void discardCurrentNote() override { }
    void loadFromRecent(const QUuid &) override { }
    std::optional<QImage> recentThumbnail(const QUuid &id) override
    {
        return m_controller.sessionStore()->thumbnail(id);
    }
    void deleteRecent(const QUuid &id) override
    {
        SessionStore *store = m_controller.sessionStore();
        store->deleteSession(id);
        // The active mark names the note in the editor.
        if (store->activeSessionID() == id)
            store->unmarkActive();
    }
    QList<RecentEntry> recentCaptures() override { return m_controller.sessionStore()->recents(); }
    SessionStore *sessionStore() const override { return m_controller.sessionStore(); }

private:
    MainWindowController m_controller;
};

} // namespace

namespace AppDelegateWiring {

std::unique_ptr<CoordinatorPort> makeCoordinator()
{
    return std::make_unique<CoordinatorAdapter>();
}

std::unique_ptr<WindowControllerPort> makeMainWindow(CoordinatorPort *)
{
    return std::make_unique<MainWindowPort>();
}

} // namespace AppDelegateWiring
