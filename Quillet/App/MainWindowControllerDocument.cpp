#include "Quillet/App/MainWindowController.h"

#include "Quillet/Editor/CanvasView.h"

#include <QMainWindow>

// The note's life: landing pictures, autosave, recovery, recents, clearing and quitting.

void MainWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_canvas->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindowController::scheduleAutoSave() { }

void MainWindowController::attemptRecovery() { }

void MainWindowController::clearCanvasQuick() { }
