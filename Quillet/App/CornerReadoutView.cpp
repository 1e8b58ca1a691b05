/*
 * Shows canvas size, picture size and zoom in one label over a rounded translucent background, and
 * turns a press into a zoom choice. update() merges the given fields into the stored state,
 * rebuilds the text and places the label again, after which requiredWidth() gives the new width. A
 * press builds a fresh menu whose items call the owner's callbacks; the shown percentage itself
 * changes when update() is called with a zoom.
 */
#include "Quillet/App/CornerReadoutView.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kCornerRadius = 6;
constexpr double kBackgroundAlpha = 0.85;
constexpr int kLabelInset = 10;

// Toward zero, as the readout shows sizes; values no size can have show as 0 or the nearest end
// of the range.
qint64 truncatedSide(double value)
{
    // Converting NaN or a value out of range to qint64 is undefined, so these cases are settled
    // before the cast: 800.9 gives 800, and infinity gives the largest qint64.
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9223372036854774784.0; // the largest double below 2^63
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

QString sizeText(const QSizeF &size)
{
    return QStringLiteral("%1 × %2")
        .arg(truncatedSide(size.width()))
        .arg(truncatedSide(size.height()));
}

} // namespace

CornerReadoutView::CornerReadoutView(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setFont(PointFont::make(QStringLiteral("DejaVu Sans Mono"), 11, this));
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    // Presses pass through the label to the readout's own mousePressEvent().
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(QStringLiteral("Image size and zoom. Click to change zoom."));
    applyColors();
}

void CornerReadoutView::update(const Changes &changes)
{
    if (changes.canvasSize)
        m_canvasSize = *changes.canvasSize;
    if (changes.imageSize)
        m_imageSize = *changes.imageSize;
    // A zoom that is infinite or NaN leaves the last percentage standing.
    if (changes.zoom && std::isfinite(*changes.zoom)) {
        // Halves away from zero, on the double product: 0.285 gives 28, 0.755 gives 76.
        const double percent = std::round(*changes.zoom * 100.0);
        // A huge zoom is clamped while still a double, as a cast from outside int's range is
        // undefined.
        m_zoomPercent = int(std::clamp(percent, double(std::numeric_limits<int>::min()),
            double(std::numeric_limits<int>::max())));
    }
    m_label->setText(text());
    // The label takes its new size before layoutLabel(), which centres it by its height;
    // requiredWidth() reads the new width too.
    m_label->adjustSize();
    layoutLabel();
    QWidget::update();
}

// A canvas of 840 × 640 with a picture of 800 × 600 at 50 percent gives "840 × 640 (image 800 ×
// 600) · 50% ▾".
QString CornerReadoutView::text() const
{
    QString text = sizeText(m_canvasSize);
    if (m_imageSize)
        text += QStringLiteral(" (image %1)").arg(sizeText(*m_imageSize));
    text += QStringLiteral(" · %1% ▾").arg(m_zoomPercent);
    return text;
}

double CornerReadoutView::requiredWidth() const
{
    return m_label->width() + 2 * kLabelInset;
}

QMenu *CornerReadoutView::makeZoomMenu()
{
    auto *menu = new QMenu(this);
    // Each press makes a new menu, so it has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const int preset : kZoomPresets) {
        QAction *item = menu->addAction(QStringLiteral("%1%").arg(preset));
        item->setCheckable(true);
        // At 73% no preset is checked.
        item->setChecked(preset == m_zoomPercent);
        connect(item, &QAction::triggered, this, [this, preset] { pickZoom(preset); });
    }
    menu->addSeparator();
    QAction *fit = menu->addAction(QStringLiteral("Fit"));
    connect(fit, &QAction::triggered, this, &CornerReadoutView::pickFit);
    return menu;
}

void CornerReadoutView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    QMenu *menu = makeZoomMenu();
    // Just above the readout: its bottom edge 4 points over the readout's top.
    menu->popup(mapToGlobal(QPoint(0, -4 - menu->sizeHint().height())));
}

void CornerReadoutView::pickZoom(int percent)
{
    if (onZoomPreset) {
        // The copy keeps the callable alive if the callback replaces onZoomPreset while it runs.
        const auto zoom = onZoomPreset;
        zoom(percent / 100.0);
    }
}

void CornerReadoutView::pickFit()
{
    if (onZoomFit) {
        const auto fit = onZoomFit;
        fit();
    }
}

void CornerReadoutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = SystemColors::resolved(SystemColor::controlBackground, this);
    background.setAlphaF(float(background.alphaF() * kBackgroundAlpha));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void CornerReadoutView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLabel();
}

void CornerReadoutView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void CornerReadoutView::applyColors()
{
    // The new palette goes to the label alone, so setting it does not bring changeEvent() of this
    // widget back here.
    QPalette palette = m_label->palette();
    palette.setColor(
        QPalette::WindowText, SystemColors::resolved(SystemColor::secondaryLabel, this));
    m_label->setPalette(palette);
    QWidget::update();
}

// The label keeps its size, inset from the left and centred vertically.
void CornerReadoutView::layoutLabel()
{
    m_label->move(kLabelInset, (height() - m_label->height()) / 2);
}
