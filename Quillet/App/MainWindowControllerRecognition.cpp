#include "Quillet/App/MainWindowController.h"

// Text recognition: grabbing text from the picture and the auto-redaction preview.

void MainWindowController::startAutoRedact() { }

void MainWindowController::grabTextRegion(const QRectF &, bool) { }

void MainWindowController::grabTextAll() { }

void MainWindowController::commitAutoRedactFlow() { }

void MainWindowController::autoRedactProposalsChanged(const std::vector<RedactProposal> &) { }
