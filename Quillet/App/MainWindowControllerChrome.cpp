#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>

// The capture key is also the window's own: the desktop-wide grab takes it first where it holds,
// and where the session gives none (Wayland) or another client holds it, the window still snaps.
void MainWindowController::installChromeShortcuts()
{
    m_captureKeyAction = new QAction(QStringLiteral("Screen Snap"), m_window.get());
    m_captureKeyAction->setObjectName(QStringLiteral("captureKeyAction"));
    m_captureKeyAction->setShortcutContext(Qt::WindowShortcut);
    const QPointer<MainWindowController> self(this);
    // Queued as a menu item's work is: the region overlay takes the keyboard from this window.
    connect(
        m_captureKeyAction, &QAction::triggered, this,
        [self] {
            if (self)
                self->requestCapture(CaptureRequest::region);
        },
        Qt::QueuedConnection);
    m_window->addAction(m_captureKeyAction);
    if (GlobalShortcut *shortcut = m_coordinator ? m_coordinator->regionShortcut() : nullptr)
        connect(shortcut, &GlobalShortcut::bindingChanged, this,
            &MainWindowController::applyCaptureKey);
    applyCaptureKey();
}

// Every place that names the capture key follows its binding.
void MainWindowController::applyCaptureKey()
{
    const GlobalShortcut *shortcut = m_coordinator ? m_coordinator->regionShortcut() : nullptr;
    const QKeyCombination chord
        = shortcut ? shortcut->binding() : ShortcutName::captureRegion().defaultBinding;
    const QString named = GlobalShortcut::displayText(chord);
    m_captureKeyAction->setShortcut(QKeySequence(chord));
    if (m_topBar)
        m_topBar->setCaptureKey(QKeySequence(chord));
    if (!m_emptyStateLabel)
        return;
    // The welcome stays the welcome for this run, whatever the first-launch flag says meanwhile.
    const char *welcome = "showsWelcome";
    if (!m_emptyStateLabel->property(welcome).isValid())
        m_emptyStateLabel->setProperty(welcome, !UserPreferences::hasSeenFirstLaunch());
    m_emptyStateLabel->setText(m_emptyStateLabel->property(welcome).toBool()
            ? welcomeText(named)
            : shortEmptyStateText(named));
}
