/*
 * Builds the vertical tool strip, marks the chosen tool and reports choices through callbacks.
 * build() walks the tool tables to make labels, buttons and option chevrons, layOut() walks the
 * same tables to place them, and applyChrome() colours them, again after a palette change. A press
 * runs from a button through tapTool(), tapChevron(), the right-click closure or the tray. Each
 * path that picks a tool marks it with setActive() before calling out, so a setActive() made by
 * the callback has the last word.
 */
#include "Quillet/App/LeftToolPaletteView.h"

#include "Quillet/App/ColorIndicatorButton.h"
#include "Quillet/App/MoreToolsTrayView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString kChevronSymbol = QStringLiteral("chevron.down.circle.fill");
// Sets a chevron's object name apart from that of the button for the same tool; tapChevron()
// splits at the dot to get the tool back.
const QString kChevronPrefix = QStringLiteral("chev.");

// The small round button that asks for a tool's options.
class OptionChevronButton final : public QAbstractButton
{
public:
    OptionChevronButton(const QString &symbolName, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbolName(symbolName)
    {
        // A click must not pull keyboard focus off the canvas, which listens for the tools' letter
        // keys.
        setFocusPolicy(Qt::NoFocus);
    }

    const QString &symbolName() const { return m_symbolName; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaled to fit the button, keeping its proportions.
        Symbols::draw(painter, m_symbolName, QRectF(rect()), SymbolWeight::medium,
            SystemColors::resolved(SystemColor::label, this));
    }

    // The symbol's colour is resolved while painting and is not stored, so a palette change needs
    // a repaint and nothing else.
    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

private:
    QString m_symbolName;
};

// Colours a plain child widget through its palette. The fill shows only with autoFillBackground
// on, which the hairline and the dividers get when they are made. A role set this way no longer
// follows the parent's palette, which is why applyChrome() has to set it anew after a palette
// change.
void setFill(QWidget *view, const QColor &color)
{
    QPalette colors = view->palette();
    colors.setColor(QPalette::Window, color);
    view->setPalette(colors);
}

} // namespace

// --- The tables ---

const std::vector<EditorTool> &LeftToolPaletteView::annotateTools()
{
    // The list order is the order from top to bottom, for build() and layOut() alike. A tool
    // listed here gets a button of its own, so setActive() does not look for it in the tray.
    static const std::vector<EditorTool> tools { EditorTool::select, EditorTool::arrow,
        EditorTool::text, EditorTool::pen, EditorTool::highlighter, EditorTool::blur };
    return tools;
}

const std::vector<EditorTool> &LeftToolPaletteView::actionTools()
{
    // These come below the divider, under the second label. autoRedact is the one entry whose
    // button is drawn by autoRedactGlyph() instead of by its symbol.
    static const std::vector<EditorTool> tools { EditorTool::crop, EditorTool::redact,
        EditorTool::grabText, EditorTool::autoRedact };
    return tools;
}

const std::vector<EditorTool> &LeftToolPaletteView::trayShapes()
{
    static const std::vector<EditorTool> tools { EditorTool::line, EditorTool::rect,
        EditorTool::ellipse };
    return tools;
}

const std::vector<EditorTool> &LeftToolPaletteView::trayStamps()
{
    static const std::vector<EditorTool> tools { EditorTool::stamp, EditorTool::numberedStamp };
    return tools;
}

const std::vector<EditorTool> &LeftToolPaletteView::trayMore()
{
    static const std::vector<EditorTool> tools { EditorTool::pixelate, EditorTool::spotlight };
    return tools;
}

// Returns a fresh copy in tray order, from line to spotlight. setActive() searches it to decide
// whether the More button stands for a tool.
std::vector<EditorTool> LeftToolPaletteView::trayTools()
{
    std::vector<EditorTool> tools = trayShapes();
    // The two iterators come from separate calls, which works only because trayStamps() returns
    // the same static vector each time. Were it to return by value, they would belong to different
    // temporaries. The same goes for trayMore().
    tools.insert(tools.end(), trayStamps().begin(), trayStamps().end());
    tools.insert(tools.end(), trayMore().begin(), trayMore().end());
    return tools;
}

const QSet<EditorTool> &LeftToolPaletteView::toolsWithChevron()
{
    // addToolButton() reads this to decide both whether a chevron is made and whether a right
    // click does anything. A tray tool added here would get neither, as it has no button in the
    // strip.
    static const QSet<EditorTool> tools { EditorTool::highlighter, EditorTool::arrow };
    return tools;
}

// A tool that no case covers yields an empty string, and displayName() and shortcut() do the same.
// A new enumerator therefore needs a case in all three, or its button gets no symbol name and its
// tooltip reads " ()".
QString LeftToolPaletteView::symbol(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("cursorarrow");
    case EditorTool::arrow:
        return QStringLiteral("arrow.up.right");
    case EditorTool::text:
        return QStringLiteral("textformat");
    case EditorTool::blur:
        return QStringLiteral("aqi.medium");
    case EditorTool::rect:
        return QStringLiteral("rectangle");
    case EditorTool::ellipse:
        return QStringLiteral("circle");
    case EditorTool::line:
        return QStringLiteral("line.diagonal");
    case EditorTool::pen:
        return QStringLiteral("pencil.tip");
    case EditorTool::highlighter:
        return QStringLiteral("highlighter");
    case EditorTool::crop:
        return QStringLiteral("crop");
    case EditorTool::stamp:
        return QStringLiteral("checkmark.seal");
    case EditorTool::numberedStamp:
        return QStringLiteral("1.circle.fill");
    case EditorTool::pixelate:
        return QStringLiteral("square.grid.3x3.fill");
    case EditorTool::redact:
        return QStringLiteral("eye.slash");
    case EditorTool::grabText:
        return QStringLiteral("text.viewfinder");
    case EditorTool::spotlight:
        return QStringLiteral("rectangle.center.inset.filled");
    case EditorTool::autoRedact:
        return QStringLiteral("wand.and.sparkles");
    }
    return {};
}

QString LeftToolPaletteView::displayName(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("Select");
    case EditorTool::arrow:
        return QStringLiteral("Arrow");
    case EditorTool::text:
        return QStringLiteral("Text");
    case EditorTool::blur:
        return QStringLiteral("Blur");
    case EditorTool::rect:
        return QStringLiteral("Rectangle");
    case EditorTool::ellipse:
        return QStringLiteral("Ellipse");
    case EditorTool::line:
        return QStringLiteral("Line");
    case EditorTool::pen:
        return QStringLiteral("Pen");
    case EditorTool::highlighter:
        return QStringLiteral("Highlighter");
    case EditorTool::crop:
        return QStringLiteral("Crop");
    case EditorTool::stamp:
        return QStringLiteral("Stamp");
    case EditorTool::numberedStamp:
        return QStringLiteral("Numbered");
    case EditorTool::pixelate:
        return QStringLiteral("Pixelate");
    case EditorTool::redact:
        return QStringLiteral("Black-out box");
    case EditorTool::grabText:
        return QStringLiteral("Grab Text");
    case EditorTool::spotlight:
        return QStringLiteral("Spotlight");
    case EditorTool::autoRedact:
        return QStringLiteral("Hide personal info");
    }
    return {};
}

// No two tools share a letter, and a new entry has to keep it so, since one key can pick only one
// tool.
QString LeftToolPaletteView::shortcut(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("V");
    case EditorTool::arrow:
        return QStringLiteral("A");
    case EditorTool::text:
        return QStringLiteral("T");
    case EditorTool::blur:
        return QStringLiteral("B");
    case EditorTool::rect:
        return QStringLiteral("R");
    case EditorTool::ellipse:
        return QStringLiteral("E");
    case EditorTool::line:
        return QStringLiteral("L");
    case EditorTool::pen:
        return QStringLiteral("P");
    case EditorTool::highlighter:
        return QStringLiteral("H");
    case EditorTool::crop:
        return QStringLiteral("C");
    case EditorTool::stamp:
        return QStringLiteral("M");
    case EditorTool::numberedStamp:
        return QStringLiteral("N");
    case EditorTool::pixelate:
        return QStringLiteral("X");
    case EditorTool::redact:
        return QStringLiteral("D");
    case EditorTool::grabText:
        return QStringLiteral("G");
    case EditorTool::spotlight:
        return QStringLiteral("O");
    case EditorTool::autoRedact:
        return QStringLiteral("U");
    }
    return {};
}

// Joins the two tables above: redact gives "Black-out box (D)".
QString LeftToolPaletteView::toolTip(EditorTool tool)
{
    return displayName(tool) + QStringLiteral(" (") + shortcut(tool) + QLatin1Char(')');
}

QString LeftToolPaletteView::stampSymbol(StampGlyph glyph)
{
    switch (glyph) {
    case StampGlyph::check:
        return QStringLiteral("checkmark.seal");
    case StampGlyph::cross:
        return QStringLiteral("xmark.seal");
    case StampGlyph::question:
        return QStringLiteral("questionmark.circle");
    // Every glyph without a case of its own shares the smiling face.
    default:
        return QStringLiteral("face.smiling");
    }
}

QImage LeftToolPaletteView::autoRedactGlyph(double devicePixelRatio)
{
    constexpr double kSide = 18;
    // A ratio that is not finite, not positive or above 16 is replaced by 1, so the image has at
    // most 288 pixels a side.
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0 || devicePixelRatio > 16)
        devicePixelRatio = 1;
    // Rounded to whole pixels: a ratio of 2 gives 36, and 1.25 gives 22.5, hence 23.
    const int pixels = int(std::lround(kSide * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing. Its ratio is set
    // before the painter starts, which lets the coordinates below count in 18 points whatever the
    // pixel size.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn y up, as the glyph is specified: two lines with a bar between them.
    painter.translate(0, kSide);
    // With the origin moved down 18 points and y negated, the line at y = 13 lands 5 points below
    // the top edge, and the bar from 7.5 to 10.7 lands between 7.3 and 10.5.
    painter.scale(1, -1);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3, 13), QPointF(15, 13));
    painter.fillRect(QRectF(3, 7.5, 12, 3.2), Qt::black);
    painter.drawLine(QPointF(3, 4), QPointF(11, 4));
    return image;
}

// --- Construction ---

LeftToolPaletteView::LeftToolPaletteView(
    const QRect &frame, SelectTool onSelectTool, ShowToolOptions onShowToolOptions, QWidget *parent)
    : QWidget(parent)
    , m_onSelectTool(std::move(onSelectTool))
    , m_onShowToolOptions(std::move(onShowToolOptions))
{
    m_trayPopover = new ToolOptionsPopover(this);
    setGeometry(frame);
    build();

    m_colorIndicator = new ColorIndicatorButton(this);
    m_colorIndicator->setToolTip(
        QStringLiteral("Current color. Click to change (each tool remembers its own)."));
    // The tap handler is looked up when the tap comes, so the window can set onColorIndicatorTap
    // after construction; while it is unset, a tap does nothing.
    QPointer<LeftToolPaletteView> weakSelf(this);
    m_colorIndicator->onTap = [weakSelf] {
        if (weakSelf && weakSelf->onColorIndicatorTap)
            weakSelf->onColorIndicatorTap(weakSelf->m_colorIndicator);
    };

    m_hairline = new QWidget(this);
    m_hairline->setAutoFillBackground(true);

    // Qt holds back the resize event of a widget that is not shown yet, so the first layout is
    // done by hand, once the dot and the hairline exist.
    layOut();
    applyChrome();
}

LeftToolPaletteView::~LeftToolPaletteView() = default;

// The order of the calls matters beyond looks: layOut() finds the labels by position, 0 for "DRAW"
// and 1 for "ACTIONS".
void LeftToolPaletteView::build()
{
    addGroupLabel(QStringLiteral("DRAW"));
    for (EditorTool tool : annotateTools())
        addToolButton(tool);

    m_moreButton = PaletteToolButton::withSymbol(QStringLiteral("ellipsis"), this);
    m_moreButton->setToolTip(
        QStringLiteral("More drawing tools: Shapes, Stamps, Pixelate, Spotlight"));
    connect(m_moreButton, &QAbstractButton::clicked, this, [this] { tapMore(); });

    addGroupDivider();
    addGroupLabel(QStringLiteral("ACTIONS"));
    for (EditorTool tool : actionTools())
        addToolButton(tool);

    // Only marks the tool and reports nothing; the window later sets the mark from the canvas's
    // real tool.
    setActive(EditorTool::select);
}

void LeftToolPaletteView::addGroupLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setFont(PointFont::make(QStringLiteral("DejaVu Sans"), 10, this, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    m_groupLabels.append(label);
}

void LeftToolPaletteView::addGroupDivider()
{
    auto *divider = new QWidget(this);
    divider->setAutoFillBackground(true);
    m_groupDividers.append(divider);
}

void LeftToolPaletteView::addToolButton(EditorTool tool)
{
    PaletteToolButton *button = tool == EditorTool::autoRedact
        ? PaletteToolButton::withImage(&LeftToolPaletteView::autoRedactGlyph, this)
        : PaletteToolButton::withSymbol(symbol(tool), this);
    // The name carries the tool: tapTool() reads it back from here, so renaming a button would
    // make its presses do nothing or pick another tool.
    button->setObjectName(rawValue(tool));
    button->setToolTip(toolTip(tool));
    connect(button, &QAbstractButton::clicked, this, [this, button] { tapTool(button); });

    QPointer<LeftToolPaletteView> weakSelf(this);
    const bool hasOptions = toolsWithChevron().contains(tool);
    // Every button gets this closure, but it acts only for tools with options. It then does what
    // the chevron does, with the button itself as the anchor.
    button->onRightClick = [weakSelf, tool, button, hasOptions] {
        if (weakSelf && hasOptions)
            weakSelf->armAndShowOptions(tool, button);
    };
    m_toolButtons.insert(tool, button);

    if (hasOptions) {
        // Made after its button, the chevron is stacked above it and so receives the presses in
        // the corner they share.
        QAbstractButton *chevron = makeChevron(tool);
        chevron->setObjectName(kChevronPrefix + rawValue(tool));
        connect(chevron, &QAbstractButton::clicked, this, [this, chevron] { tapChevron(chevron); });
        m_optionChevrons.insert(tool, chevron);
    }
}

QAbstractButton *LeftToolPaletteView::makeChevron(EditorTool tool)
{
    // A missing symbol draws nothing, as an empty image would.
    auto *chevron = new OptionChevronButton(kChevronSymbol, this);
    const QString options = displayName(tool) + QStringLiteral(" options");
    chevron->setAccessibleDescription(options);
    chevron->setToolTip(options);
    return chevron;
}

// --- State ---

void LeftToolPaletteView::setActive(EditorTool tool)
{
    // Every button is set, on or off, so the old mark goes without the palette having to remember
    // it.
    for (auto it = m_toolButtons.cbegin(); it != m_toolButtons.cend(); ++it)
        it.value()->setActiveTool(it.key() == tool);
    if (!m_moreButton)
        return;
    if (m_toolButtons.contains(tool)) {
        m_moreButton->setActiveTool(false);
    } else {
        // For spotlight, say, no button matches and More takes the mark. A tool in neither the
        // strip nor the tray leaves everything unmarked.
        const std::vector<EditorTool> tray = trayTools();
        m_moreButton->setActiveTool(std::find(tray.begin(), tray.end(), tool) != tray.end());
    }
}

void LeftToolPaletteView::setStampGlyph(StampGlyph glyph)
{
    m_stampSymbol = stampSymbol(glyph);
}

void LeftToolPaletteView::setIndicatorColor(const RgbaF &color)
{
    if (m_colorIndicator)
        m_colorIndicator->setColor(color);
}

// --- Actions ---

void LeftToolPaletteView::tapTool(QObject *sender)
{
    // A null sender or a name that stands for no tool ends here, before any mark changes.
    const std::optional<EditorTool> tool
        = sender ? editorToolFromRawValue(sender->objectName()) : std::nullopt;
    if (!tool)
        return;
    setActive(*tool);
    if (m_onSelectTool)
        m_onSelectTool(*tool);
}

void LeftToolPaletteView::tapChevron(QObject *sender)
{
    if (!sender)
        return;
    // The last piece is taken, so the prefix drops off. This holds as long as a tool's raw value
    // has no dot in it.
    const QStringList pieces = sender->objectName().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const std::optional<EditorTool> tool
        = pieces.isEmpty() ? std::nullopt : editorToolFromRawValue(pieces.last());
    if (!tool)
        return;
    armAndShowOptions(*tool, qobject_cast<QWidget *>(sender));
}

void LeftToolPaletteView::armAndShowOptions(EditorTool tool, QWidget *anchor)
{
    // The tool is selected before its options are requested, so the window has already switched
    // the canvas to it when the options open.
    setActive(tool);
    if (m_onSelectTool)
        m_onSelectTool(tool);
    if (m_onShowToolOptions)
        m_onShowToolOptions(tool, anchor);
}

void LeftToolPaletteView::tapMore()
{
    QPointer<LeftToolPaletteView> weakSelf(this);
    // A new tray is built for each opening, with the stamp symbol as it is at that moment.
    auto *tray = new MoreToolsTrayView(m_stampSymbol, [weakSelf](EditorTool tool) {
        if (weakSelf)
            weakSelf->trayPicked(tool);
    });
    m_trayPopover->show(m_moreButton, RectEdge::maxX, tray);
}

void LeftToolPaletteView::trayPicked(EditorTool tool)
{
    // The popover closes before the choice is reported, so its closing cannot undo what the
    // callback does, such as the window giving focus to the canvas.
    m_trayPopover->close();
    setActive(tool);
    if (m_onSelectTool)
        m_onSelectTool(tool);
}

// --- Layout and drawing ---

void LeftToolPaletteView::layOut()
{
    // The stack runs down from the top edge; `top` is where the next piece starts.
    const int w = width();
    // In a strip 56 wide x is 11. The first label then starts at 8, the six drawing buttons at 24
    // in steps of 38, More at 252, the divider line at 298, the second label at 308 and the action
    // buttons at 324.
    const int x = (w - kButtonSize) / 2;
    int top = 8;
    auto placeLabel = [&](int index) {
        if (index < m_groupLabels.size())
            m_groupLabels[index]->setGeometry(2, top, w - 4, 16);
        top += 16;
    };
    auto placeTools = [&](const std::vector<EditorTool> &tools) {
        for (EditorTool tool : tools) {
            // value() gives null for a tool without a button; such a tool is skipped and leaves no
            // gap.
            PaletteToolButton *button = m_toolButtons.value(tool);
            if (!button)
                continue;
            button->setGeometry(x, top, kButtonSize, kButtonSize);
            // Over the button's lower-right corner, standing out 2 points right and down.
            if (QAbstractButton *chevron = m_optionChevrons.value(tool))
                chevron->setGeometry(x + 23, top + 23, kChevronSize, kChevronSize);
            top += kButtonSize + 4;
        }
    };

    placeLabel(0);
    placeTools(annotateTools());
    if (m_moreButton)
        m_moreButton->setGeometry(x, top, kButtonSize, kButtonSize);
    top += kButtonSize + 4;
    // The divider's 1-point line lies in 18 points of space, its lower edge 9 points from the top.
    if (!m_groupDividers.isEmpty())
        m_groupDividers.first()->setGeometry(7, top + 8, w - 14, 1);
    top += 18;
    if (m_groupLabels.size() > 1)
        placeLabel(1);
    placeTools(actionTools());

    // The dot hangs from the bottom edge, apart from the stack. The last action button ends at 472
    // and the dot starts 34 above the bottom, so the two stay clear of each other from a height of
    // 506 up.
    if (m_colorIndicator)
        m_colorIndicator->setGeometry(
            (w - kColorDotSize) / 2, height() - 10 - kColorDotSize, kColorDotSize, kColorDotSize);
    if (m_hairline)
        m_hairline->setGeometry(w - 1, 0, 1, height());
}

void LeftToolPaletteView::applyChrome()
{
    // The background is kept in a member for paintEvent(), while the other colours go into the
    // children's palettes. Changing those sends no palette event to this widget, so changeEvent()
    // does not call back in here.
    m_chromeColor = QuilletStyle::cgColor(QuilletStyle::chrome(), this);
    const QColor hairline = QuilletStyle::cgColor(QuilletStyle::chromeHairline(), this);
    if (m_hairline)
        setFill(m_hairline, hairline);
    for (QWidget *divider : m_groupDividers)
        setFill(divider, hairline);
    const QColor label = SystemColors::resolved(SystemColor::label, this);
    for (QLabel *groupLabel : m_groupLabels) {
        QPalette colors = groupLabel->palette();
        colors.setColor(QPalette::WindowText, label);
        groupLabel->setPalette(colors);
    }
    update();
}

void LeftToolPaletteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_chromeColor);
}

// Both edges matter to the layout: the width centres the pieces and places the hairline, the
// height places the dot.
void LeftToolPaletteView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void LeftToolPaletteView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyChrome();
}
