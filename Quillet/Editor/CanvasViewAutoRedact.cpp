#include "Quillet/Editor/CanvasView.h"

void CanvasView::cancelAutoRedact()
{
    m_redactProposals.clear();
    m_redactTokens.clear();
    m_autoRedactActive = false;
    if (onRedactProposalsChanged)
        onRedactProposalsChanged(m_redactProposals);
    update();
}

void CanvasView::drawRedactProposals(QPainter &) { }
