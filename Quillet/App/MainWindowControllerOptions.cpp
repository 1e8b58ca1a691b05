#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/FloatingPillView.h"

// The floating options pill and the tool-option popovers.

void MainWindowController::wirePillCallbacks() { }

void MainWindowController::refreshPill()
{
    // Without a note in the editor there is nothing to style.
    if (!m_hasRealContent)
        m_pill->hide();
}

void MainWindowController::showToolOptions(EditorTool, QWidget *) { }

void MainWindowController::showColorOptions(QWidget *) { }
