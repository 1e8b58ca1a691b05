#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/ArrowOptionsView.h"
#include "Quillet/App/ColorOptionsView.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/HighlighterOptionsView.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/StampOptionsView.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QPointer>
#include <QPushButton>

#include <typeinfo>
#include <vector>

// The floating options pill and the option popovers: what the pill shows for the selection or the
// tool, and where every change the pill or a popover reports goes. Both views only report; every
// change goes through the canvas's style setters, which store the preference and the tool's own
// memory and restyle the selected layer.

namespace {

// The pill's classes are told apart exactly, as PillContext does: a subclass is another kind.
template <typename T> const T *exactly(const AnnotationLayer *layer)
{
    return layer && typeid(*layer) == typeid(T) ? static_cast<const T *>(layer) : nullptr;
}

constexpr double kRoundedCornerRadius = 8;

} // namespace

MainWindowController::SliderRange MainWindowController::sliderRange(PillSizeTarget target)
{
    switch (target) {
    case PillSizeTarget::lineWidth:
        return { 1, 16 };
    case PillSizeTarget::highlighter:
        return { 8, 22 };
    case PillSizeTarget::brush:
        return { 8, 60 };
    case PillSizeTarget::dim:
        return { 0.3, 0.8 };
    }
    return { 1, 16 };
}

std::optional<MainWindowController::PillPresentation> MainWindowController::pillPresentation(
    const CanvasView &canvas)
{
    // The pill serves one layer at a time.
    if (canvas.allSelected().size() >= 2)
        return std::nullopt;
    const AnnotationLayer *layer = canvas.selection().get();
    const std::optional<PillConfig> config = PillContext::config(canvas.tool(), layer);
    if (!config || config->isEmpty())
        return std::nullopt;

    PillPresentation shown;
    shown.config = *config;
    shown.color = canvas.currentStrokeColor();
    shown.sizeValue = canvas.currentLineWidth();
    shown.stampGlyph = canvas.currentStampGlyph();
    shown.backgroundColor = canvas.currentTextHaloColor();
    shown.sizeTarget = PillSizeTarget::lineWidth;

    if (layer) {
        if (const auto *arrow = exactly<ArrowLayer>(layer)) {
            shown.color = arrow->strokeColor;
            shown.sizeValue = arrow->lineWidth;
            shown.toggleValue = arrow->headAtStart;
        } else if (const auto *text = exactly<TextLayer>(layer)) {
            shown.color = text->textColor;
            shown.toggleValue = text->haloEnabled;
            shown.backgroundColor = text->haloColor;
        } else if (const auto *rect = exactly<RectLayer>(layer)) {
            shown.color = rect->strokeColor;
            shown.sizeValue = rect->lineWidth;
            shown.toggleValue = rect->cornerRadius > 0;
        } else if (const auto *ellipse = exactly<EllipseLayer>(layer)) {
            shown.color = ellipse->strokeColor;
            shown.sizeValue = ellipse->lineWidth;
        } else if (const auto *line = exactly<LineLayer>(layer)) {
            shown.color = line->strokeColor;
            shown.sizeValue = line->lineWidth;
        } else if (const auto *pen = exactly<PenLayer>(layer)) {
            shown.color = pen->strokeColor;
            shown.sizeValue = pen->lineWidth;
        } else if (const auto *highlighter = exactly<HighlighterLayer>(layer)) {
            shown.sizeValue = highlighter->lineWidth;
            shown.sizeTarget = PillSizeTarget::highlighter;
        } else if (const auto *blur = exactly<BlurLayer>(layer)) {
            shown.sizeValue = blur->brushRadius;
            shown.sizeTarget = PillSizeTarget::brush;
        } else if (const auto *pixelate = exactly<PixelateLayer>(layer)) {
            shown.sizeValue = pixelate->brushRadius;
            shown.sizeTarget = PillSizeTarget::brush;
        } else if (const auto *spotlight = exactly<SpotlightLayer>(layer)) {
            shown.sizeValue = spotlight->dim;
            shown.sizeTarget = PillSizeTarget::dim;
        } else if (const auto *stamp = exactly<StampLayer>(layer)) {
            shown.color = stamp->strokeColor;
            shown.stampGlyph = stamp->glyph;
        } else if (const auto *numbered = exactly<NumberedStampLayer>(layer)) {
            shown.color = numbered->fillColor;
        }
        return shown;
    }

    switch (canvas.tool()) {
    case EditorTool::blur:
    case EditorTool::pixelate:
        shown.sizeValue = canvas.currentBrushRadius();
        shown.sizeTarget = PillSizeTarget::brush;
        break;
    case EditorTool::highlighter:
        shown.sizeValue = canvas.currentHighlighterThickness();
        shown.sizeTarget = PillSizeTarget::highlighter;
        break;
    case EditorTool::spotlight:
        shown.sizeValue = canvas.currentSpotlightDim();
        shown.sizeTarget = PillSizeTarget::dim;
        break;
    default:
        break;
    }
    // Without a layer the checkbox shows what the tool will draw next, so the text tool's
    // background well is live while halos are on.
    if (const std::optional<PillConfig::Toggle> toggle = shown.config.toggle) {
        switch (*toggle) {
        case PillConfig::Toggle::halo:
            shown.toggleValue = canvas.currentTextHaloEnabled();
            break;
        case PillConfig::Toggle::bothHeads:
            shown.toggleValue = canvas.currentArrowDoubleHead();
            break;
        case PillConfig::Toggle::rounded:
            shown.toggleValue = canvas.currentRectCornerRadius() > 0;
            break;
        }
    }
    return shown;
}

void MainWindowController::refreshPill()
{
    if (!m_pill)
        return;
    const std::optional<PillPresentation> shown
        = m_hasRealContent ? pillPresentation(*m_canvas) : std::nullopt;
    if (!shown) {
        m_pill->hide();
        return;
    }
    m_pillSizeTarget = shown->sizeTarget;
    const SliderRange range = sliderRange(shown->sizeTarget);
    const double width = m_pill->apply(shown->config, shown->color, shown->sizeValue, range.minimum,
        range.maximum, shown->toggleValue, shown->stampGlyph, shown->backgroundColor);
    positionPill(width);
    m_pill->show();
}

void MainWindowController::wirePillCallbacks()
{
    const QPointer<MainWindowController> self(this);
    m_pill->onPickColor = [self](const RgbaF &color) {
        if (!self)
            return;
        self->m_canvas->setCurrentStrokeColor(color);
        self->focusCanvas();
    };
    // A drag reports many values; the focus stays where the drag left it.
    m_pill->onSizeChange = [self](double value) {
        if (self)
            self->applyPillSize(value);
    };
    m_pill->onStampGlyphChange = [self](StampGlyph glyph) {
        if (!self)
            return;
        self->m_canvas->setCurrentStampGlyph(glyph);
        self->focusCanvas();
    };
    m_pill->onShowStampGrid = [self](QWidget *anchor) {
        if (self)
            self->showStampGrid(anchor);
    };
    m_pill->onToggleChange = [self](PillConfig::Toggle toggle, bool on) {
        if (!self)
            return;
        self->applyPillToggle(toggle, on);
        self->focusCanvas();
    };
    m_pill->onBackgroundColorChange = [self](const RgbaF &color) {
        if (!self)
            return;
        self->m_canvas->setCurrentTextBackgroundColor(color);
        self->focusCanvas();
    };
}

void MainWindowController::applyPillSize(double value)
{
    switch (m_pillSizeTarget) {
    case PillSizeTarget::lineWidth:
        m_canvas->setCurrentLineWidth(value);
        break;
    case PillSizeTarget::highlighter:
        m_canvas->setCurrentHighlighterThickness(value);
        break;
    case PillSizeTarget::brush:
        m_canvas->setCurrentBrushRadius(value);
        break;
    case PillSizeTarget::dim:
        m_canvas->setCurrentSpotlightDim(value);
        break;
    }
}

void MainWindowController::applyPillToggle(PillConfig::Toggle toggle, bool on)
{
    switch (toggle) {
    case PillConfig::Toggle::halo:
        // Turns the halo of every text layer on the canvas, not only the selected one.
        m_canvas->setCurrentTextHaloEnabled(on);
        break;
    case PillConfig::Toggle::bothHeads:
        m_canvas->setCurrentArrowDoubleHead(on);
        break;
    case PillConfig::Toggle::rounded:
        m_canvas->setCurrentRectCornerRadius(on ? kRoundedCornerRadius : 0);
        break;
    }
}

void MainWindowController::popoverChangedCanvas()
{
    // The pill may show the value a popover just changed (the both-heads box of an arrow, the
    // glyph of a stamp); the pill's own changes need no refresh, it already shows them.
    refreshPill();
    focusCanvas();
}

void MainWindowController::showStampGrid(QWidget *anchor)
{
    const QPointer<MainWindowController> self(this);
    auto *grid = new StampOptionsView(m_canvas->currentStampGlyph(), [self](StampGlyph glyph) {
        if (!self)
            return;
        self->m_canvas->setCurrentStampGlyph(glyph);
        self->popoverChangedCanvas();
    });
    m_toolOptionsPopover->show(anchor, RectEdge::maxY, grid);
}

void MainWindowController::showToolOptions(EditorTool tool, QWidget *anchor)
{
    const QPointer<MainWindowController> self(this);
    QWidget *content = nullptr;
    switch (tool) {
    case EditorTool::highlighter:
        content = new HighlighterOptionsView(
            m_canvas->currentHighlighterThickness(), m_canvas->currentHighlighterAlpha(),
            [self](double thickness) {
                if (!self)
                    return;
                self->m_canvas->setCurrentHighlighterThickness(thickness);
                self->popoverChangedCanvas();
            },
            [self](double alpha) {
                if (!self)
                    return;
                self->m_canvas->setCurrentHighlighterAlpha(alpha);
                self->popoverChangedCanvas();
            });
        break;
    case EditorTool::arrow:
        content = new ArrowOptionsView(
            m_canvas->currentArrowHeadScale(), m_canvas->currentArrowDoubleHead(),
            [self](double scale) {
                if (!self)
                    return;
                self->m_canvas->setCurrentArrowHeadScale(scale);
                self->popoverChangedCanvas();
            },
            [self](bool doubleHead) {
                if (!self)
                    return;
                self->m_canvas->setCurrentArrowDoubleHead(doubleHead);
                self->popoverChangedCanvas();
            });
        break;
    default:
        // The palette asks only for the arrow's and the highlighter's options.
        return;
    }
    m_toolOptionsPopover->show(anchor, RectEdge::maxX, content);
}

void MainWindowController::showColorOptions(QWidget *anchor)
{
    const QPointer<MainWindowController> self(this);
    auto *grid = new ColorOptionsView(m_canvas->currentStrokeColor(), [self](const RgbaF &color) {
        if (!self)
            return;
        self->m_canvas->setCurrentStrokeColor(color);
        self->m_pill->setSelectedColor(color);
        self->popoverChangedCanvas();
    });
    m_toolOptionsPopover->show(anchor, RectEdge::maxX, grid);
}
