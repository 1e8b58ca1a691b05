#include "Quillet/Editor/CanvasView.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The auto-redaction preview: proposed black-out boxes over sensitive text, reviewed on the canvas
// and turned into black-out box layers in one undoable step.

namespace {

// How far around a close button and a recognised line a click still counts.
constexpr double kDismissSlop = 4;
constexpr double kTokenSlop = 3;
constexpr double kDismissSize = 15;

QString autoRedactActionName(int64_t count)
{
    if (count == 1)
        return QCoreApplication::translate("CanvasView", "Auto-Redact");
    //: %1 is the number of black-out boxes added, two or more.
    return QCoreApplication::translate("CanvasView", "Auto-Redact %1 Items").arg(count);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

void CanvasView::beginAutoRedact(
    std::vector<RedactProposal> proposals, std::vector<RedactToken> tokens)
{
    setSelection(nullptr);
    exitTextEditing();
    m_redactProposals = std::move(proposals);
    m_redactTokens = std::move(tokens);
    m_autoRedactActive = true;
    update();
    if (onRedactProposalsChanged)
        onRedactProposalsChanged(m_redactProposals);
}

void CanvasView::endAutoRedactState()
{
    m_redactProposals.clear();
    m_redactTokens.clear();
    m_autoRedactActive = false;
    if (onRedactProposalsChanged)
        onRedactProposalsChanged(m_redactProposals);
}

void CanvasView::cancelAutoRedact()
{
    endAutoRedactState();
    update();
}

int64_t CanvasView::commitAutoRedact()
{
    const std::vector<RedactProposal> proposals = m_redactProposals;
    endAutoRedactState();
    if (proposals.empty())
        return 0;

    const auto count = int64_t(proposals.size());
    const QString name = autoRedactActionName(count);
    if (m_undoManager)
        m_undoManager->beginUndoGrouping();
    registerAutoRedactNameHead(name);
    for (const RedactProposal &proposal : proposals) {
        const QRectF rect = proposal.rect;
        auto layer = std::make_shared<RedactLayer>(
            QPointF(cg::minX(rect), cg::minY(rect)), QPointF(cg::maxX(rect), cg::maxY(rect)));
        m_layers.push_back(layer);
        registerUndo([layer](CanvasView &canvas) { canvas.removeLayer(layer); });
    }
    registerAutoRedactNameTail(name);
    if (m_undoManager)
        m_undoManager->endUndoGrouping();
    setUndoActionName(name);

    setSelection(nullptr);
    update();
    if (onMutation)
        onMutation();
    return count;
}

// Undoing runs a step's registrations last to first and redoing runs the inverse's the same way.
// The head runs after the removals while undoing and names the redo step; the tail runs after the
// re-additions while redoing, whose "Add Annotation" it replaces. Each re-registers itself in the
// inverse step at the same end, so the name survives any number of rounds.
void CanvasView::registerAutoRedactNameHead(const QString &name)
{
    registerUndo([name](CanvasView &canvas) {
        canvas.registerUndo(
            [name](CanvasView &redoing) { redoing.registerAutoRedactNameHead(name); });
        canvas.setUndoActionName(name);
    });
}

void CanvasView::registerAutoRedactNameTail(const QString &name)
{
    registerUndo([name](CanvasView &canvas) {
        canvas.registerUndo([name](CanvasView &redoing) {
            redoing.registerAutoRedactNameTail(name);
            redoing.setUndoActionName(name);
        });
    });
}

QRectF CanvasView::redactDismissRect(const RedactProposal &proposal)
{
    return QRectF(cg::maxX(proposal.rect) - kDismissSize / 2,
        cg::maxY(proposal.rect) - kDismissSize / 2, kDismissSize, kDismissSize);
}

void CanvasView::handleRedactProposalClick(QPointF p)
{
    for (const RedactProposal &proposal : m_redactProposals) {
        if (!cg::contains(
                cg::insetBy(redactDismissRect(proposal), -kDismissSlop, -kDismissSlop), p))
            continue;
        const QUuid id = proposal.id;
        std::erase_if(m_redactProposals, [&](const RedactProposal &each) { return each.id == id; });
        update();
        if (onRedactProposalsChanged)
            onRedactProposalsChanged(m_redactProposals);
        return;
    }

    const auto token
        = std::find_if(m_redactTokens.begin(), m_redactTokens.end(), [&](const RedactToken &each) {
              return cg::contains(cg::insetBy(each.rect, -kTokenSlop, -kTokenSlop), p);
          });
    if (token == m_redactTokens.end())
        return;
    const bool covered = std::any_of(m_redactProposals.begin(), m_redactProposals.end(),
        [&](const RedactProposal &each) { return cg::contains(each.rect, p); });
    if (covered)
        return;
    m_redactProposals.push_back({ QUuid::createUuid(), token->rect, std::nullopt, token->text });
    update();
    if (onRedactProposalsChanged)
        onRedactProposalsChanged(m_redactProposals);
}

bool CanvasView::autoRedactMouseDown(QPointF p)
{
    if (!m_autoRedactActive)
        return false;
    handleRedactProposalClick(p);
    return true;
}

bool CanvasView::autoRedactKeyDown(QKeyEvent *event)
{
    if (!m_autoRedactActive)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The window controller commits, so that it can report the count.
        if (onCommitAutoRedact)
            onCommitAutoRedact();
        break;
    case Qt::Key_Escape:
        cancelAutoRedact();
        break;
    default:
        // Keys without a meaning in the preview are dropped, not passed on.
        break;
    }
    event->accept();
    return true;
}

void CanvasView::drawRedactProposals(QPainter &painter)
{
    const QColor accent = QuilletStyle::accent();
    const QString glyph = QStringLiteral("✕");
    const QFont glyphFont
        = PointFont::make(QStringLiteral("DejaVu Sans"), 8, painter.device(), QFont::Bold);
    for (const RedactProposal &proposal : m_redactProposals) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF rect = cg::standardized(proposal.rect);
        painter.fillRect(rect, withAlpha(accent, 0.14));

        QPen dashed(accent, 1.5);
        // Qt counts dash lengths in pen widths.
        dashed.setDashPattern({ 5 / 1.5, 3 / 1.5 });
        dashed.setDashOffset(0);
        dashed.setCapStyle(Qt::FlatCap);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);

        const QRectF dismiss = redactDismissRect(proposal);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.14f, 0.11f, 0.19f, 1));
        painter.drawEllipse(dismiss);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(accent, 0.9), 1));
        painter.drawEllipse(dismiss);

        painter.setFont(glyphFont);
        painter.setPen(Qt::white);
        const QRectF glyphBox = ShapeSupport::centeredTextBox(
            cg::mid(dismiss), PointFont::metrics(glyphFont, painter.device()), glyph);
        Upright::drawText(painter, glyphBox, Qt::AlignCenter | Qt::TextDontClip, glyph);
        painter.restore();
    }
}
