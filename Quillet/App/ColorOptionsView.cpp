/*
 * Builds the colour options: a grid of fixed swatches, a well for other colours and a footnote. A
 * swatch click and a colour from the well both end in pick(), which stores the colour, updates the
 * marks and the well, and then tells the caller. The colour given at construction is shown without
 * being reported.
 */
#include "Quillet/App/ColorOptionsView.h"

#include "Quillet/App/ColorWell.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/OptionGridParts.h"
#include "Quillet/App/OptionViewParts.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Platform/PointFont.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

ColorOptionsSwatch::ColorOptionsSwatch(const RgbaF &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setFixedSize(kSide, kSide);
}

void ColorOptionsSwatch::setMarked(bool marked)
{
    m_marked = marked;
    update();
}

void ColorOptionsSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.toQColor());
    painter.drawEllipse(disc);
    QColor ring = QuilletStyle::accent();
    double width = 2;
    if (!m_marked) {
        ring = QColor(0, 0, 0);
        ring.setAlphaF(0.15f);
        width = 1;
    }
    painter.setPen(QPen(ring, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width. With width 2 in the 26
    // pixel disc, the path is 24 across and the ring ends at the disc's edge.
    const double half = width / 2;
    painter.drawEllipse(disc.adjusted(half, half, -half, -half));
}

ColorOptionsView::ColorOptionsView(
    const RgbaF &current, std::function<void(const RgbaF &)> onPick, QWidget *parent)
    : QWidget(parent)
    , m_current(current)
    , m_onPick(std::move(onPick))
{
    using namespace OptionGridParts;
    QVBoxLayout *layout = column(this);
    layout->addWidget(OptionViewParts::makeTitle(QStringLiteral("Color"), this));

    // Its own widget, so a wider footnote does not spread the columns.
    auto *gridView = new QWidget(this);
    auto *grid = new QGridLayout(gridView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGridSpacing);
    grid->setVerticalSpacing(kGridSpacing);
    for (size_t i = 0; i < FloatingPillView::swatchColors.size(); ++i) {
        const RgbaF color = FloatingPillView::swatchColors[i];
        auto *swatch = new ColorOptionsSwatch(color, gridView);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { pick(color); });
        // Fills row by row: with four columns, index 5 lands in row 1, column 1.
        grid->addWidget(swatch, int(i) / kColumns, int(i) % kColumns, Qt::AlignCenter);
        m_swatches.push_back(swatch);
    }
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnMinimumWidth(column, kColumnWidth);
    layout->addWidget(gridView, 0, Qt::AlignLeft);

    m_customWell = new ColorWell(this);
    m_customWell->setText(QStringLiteral("Custom"));
    m_customWell->setFont(PointFont::make(QStringLiteral("DejaVu Sans"), 11, this));
    m_customWell->setSupportsAlpha(true);
    m_customWell->setColor(current.toQColor());
    // The size hint measures the title in its font, so both must be set before the size is fixed.
    m_customWell->setFixedSize(m_customWell->sizeHint());
    connect(m_customWell, &ColorWell::colorChanged, this,
        [this](const QColor &color) { pick(RgbaF::fromQColor(color)); });
    layout->addWidget(m_customWell);

    layout->addWidget(footnote(QStringLiteral("Each tool remembers its own color."), this));
    markCurrent();
}

bool ColorOptionsView::colorsMatch(const RgbaF &a, const RgbaF &b)
{
    // The tolerance absorbs small rounding differences: 0.92 matches 0.93 but not 0.95.
    const auto close = [](double x, double y) { return std::abs(x - y) < 0.02; };
    return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue);
}

void ColorOptionsView::pick(const RgbaF &color)
{
    m_current = color;
    markCurrent();
    // Setting the well's colour emits no colorChanged, so this does not lead back into pick(),
    // even when the well was the source.
    m_customWell->setColor(color.toQColor());
    if (m_onPick)
        m_onPick(color);
}

void ColorOptionsView::markCurrent()
{
    // Each swatch is tested on its own, so a custom colour close to none of them leaves the grid
    // unmarked.
    for (ColorOptionsSwatch *swatch : m_swatches)
        swatch->setMarked(colorsMatch(swatch->color(), m_current));
}
