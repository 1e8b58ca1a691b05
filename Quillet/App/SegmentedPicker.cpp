/*
 * Draws a row of segments and handles its clicks in a single widget, with no child buttons.
 * Painting and hit testing both divide the width evenly, so a click lands on the segment seen
 * under it. A press only remembers its segment; the release decides, and it alone calls onSelect.
 */
#include "Quillet/App/SegmentedPicker.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHeight = 22;
constexpr double kCornerRadius = 5;
constexpr double kLabelPadding = 10;

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList &labels, QWidget *parent)
    : QWidget(parent)
    , m_labels(labels)
    , m_font(PointFont::make(QStringLiteral("DejaVu Sans"), 11, this))
{
    // A click leaves the keyboard focus where it was, for example in a text field beside the
    // picker.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setSelectedIndex(std::optional<int> index)
{
    // Keeps m_selected either empty or a valid index, which paintEvent relies on.
    if (index && (*index < 0 || *index >= m_labels.size()))
        index.reset();
    m_selected = index;
    update();
}

void SegmentedPicker::setLabelFont(const QFont &font)
{
    m_font = font;
    // The size hint depends on the font, so layouts have to ask for it again.
    updateGeometry();
    update();
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    if (m_labels.isEmpty())
        return {};
    const double segmentWidth = double(width()) / m_labels.size();
    return QRectF(index * segmentWidth, 0, segmentWidth, height());
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetricsF metrics = PointFont::metrics(m_font, this);
    double widest = 0;
    for (const QString &label : m_labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // Every segment gets the width of the widest label: labels 30 and 24 wide give 2 * (30 + 20) =
    // 100.
    const double width = m_labels.size() * (widest + 2 * kLabelPadding);
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(kHeight, metrics.height() + 6))));
}

QSize SegmentedPicker::minimumSizeHint() const
{
    return sizeHint();
}

std::optional<int> SegmentedPicker::segmentAt(QPointF point) const
{
    if (m_labels.isEmpty() || !QRectF(rect()).contains(point))
        return std::nullopt;
    const int index = int(point.x() / (double(width()) / m_labels.size()));
    // The right edge counts as inside: at width 100 with two segments, x = 100 gives index 2,
    // which is brought back to 1.
    return std::clamp(index, 0, int(m_labels.size()) - 1);
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = segmentAt(event->position());
    event->accept();
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<int> released = segmentAt(event->position());
    // Copied so that the stored press is cleared before any return or callback.
    const std::optional<int> pressed = m_pressed;
    m_pressed.reset();
    event->accept();
    // Releasing on another segment or outside the picker cancels the click.
    if (!released || released != pressed || released == m_selected)
        return;
    // Stored before the callback, which may read or change the selection.
    m_selected = released;
    update();
    if (onSelect)
        onSelect(*released);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide border on whole pixels and keeps it inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(outline, SystemColors::resolved(SystemColor::controlBackground, this));

    const QColor label = SystemColors::resolved(SystemColor::label, this);
    if (m_selected) {
        painter.save();
        // Keeps the accent fill of an end segment within the rounded corners.
        painter.setClipPath(outline);
        painter.fillRect(
            segmentRect(*m_selected), SystemColors::resolved(SystemColor::controlAccent, this));
        painter.restore();
    }
    const QColor separator = SystemColors::resolved(SystemColor::separator, this);
    painter.setPen(QPen(separator, 1));
    for (int i = 1; i < m_labels.size(); ++i) {
        // Rounded and shifted by half a pixel for a sharp line: an edge at 50 is drawn at 50.5.
        const double x = std::round(segmentRect(i).left()) + 0.5;
        painter.drawLine(QPointF(x, 4), QPointF(x, height() - 4));
    }
    QColor border = label;
    border.setAlphaF(0.25f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    painter.setFont(m_font);
    for (int i = 0; i < m_labels.size(); ++i) {
        // An empty selection equals no index, so all labels then keep the normal colour.
        painter.setPen(m_selected == i ? QColor(Qt::white) : label);
        painter.drawText(segmentRect(i), Qt::AlignCenter, m_labels.at(i));
    }
}

void SegmentedPicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are resolved at each paint and not stored, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange)
        update();
}
