#include "Quillet/App/AppDelegateWiring.h"

#include "Quillet/App/HelpGuides.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Recents/SessionStore.h"

#include <QMainWindow>

namespace {

// Until the capture coordinator is wired: the capture shortcut for the settings form, no captures.
class PendingCoordinator final : public CoordinatorPort
{
public:
    void captureRegion() override { }
    void captureFullScreen() override { }
    void openImageFromDisk() override { }
    void openPDFFromDisk() override { }
    void openBlankCanvas() override { }
    void pasteFromClipboard() override { }
    GlobalShortcut *captureShortcut() override { return &m_shortcut; }

private:
    GlobalShortcut m_shortcut { ShortcutName::captureRegion() };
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
    return std::make_unique<PendingCoordinator>();
}

std::unique_ptr<WindowControllerPort> makeMainWindow(CoordinatorPort *)
{
    return std::make_unique<MainWindowPort>();
}

} // namespace AppDelegateWiring
