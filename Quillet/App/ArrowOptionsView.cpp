/*
 * Builds the arrow options panel and paints its live preview. The view holds the current scale and
 * double-head flag, and the preview keeps no copy but reads both from the view at each paint. A
 * user's change therefore takes one path: store the value, schedule a repaint, then call the
 * owner's callback if there is one.
 */
#include "Quillet/App/ArrowOptionsView.h"

#include "Quillet/App/OptionViewParts.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Cosine and sine of 36 degrees, the angle between the arrow's axis and either edge of its head.
constexpr double kCos36 = 0.8090169943749475;
constexpr double kSin36 = 0.5877852522924731;

// The arrow as it will be drawn: shaft and head (or heads) in the preview ink on the backdrop.
class ArrowPreview final : public QWidget
{
public:
    ArrowPreview(const ArrowOptionsView *view, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
    {
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Returns a closed triangle with its point at tip; length is the slanted edge, not the depth
    // along the shaft. For length 22 the back corners lie about 17.8 behind the tip and 12.9 above
    // and below it.
    static QPainterPath headPath(QPointF tip, bool pointingRight, double length)
    {
        const double back = pointingRight ? -length * kCos36 : length * kCos36;
        QPainterPath path(tip);
        path.lineTo(tip.x() + back, tip.y() - length * kSin36);
        path.lineTo(tip.x() + back, tip.y() + length * kSin36);
        path.closeSubpath();
        return path;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath backdrop;
        backdrop.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(backdrop, OptionViewParts::previewBackdrop());

        const QColor ink = QColor::fromRgbF(0.945f, 0.262f, 0.478f);
        // Together with the width reduced by 4, this leaves 2 pixels free on either side.
        painter.translate(2, 0);
        const double w = width() - 4;
        const double y = height() / 2.0;
        const double length = 22 * m_view->headScale();
        const bool both = m_view->doubleHead();
        // The shaft stops 0.6 of the length short of a tip, while the head reaches 0.81 back, so
        // the round cap is hidden inside the head and does not blunt its point. At length 22 a
        // double-headed shaft starts at x 23.2; with a single head it starts at 10, where its cap
        // shows.
        QPainterPath shaft(QPointF(both ? 10 + 0.6 * length : 10, y));
        shaft.lineTo(w - 10 - 0.6 * length, y);
        painter.strokePath(shaft, QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        painter.fillPath(headPath(QPointF(w - 10, y), true, length), ink);
        if (both)
            painter.fillPath(headPath(QPointF(10, y), false, length), ink);
    }

private:
    const ArrowOptionsView *m_view;
};

} // namespace

ArrowOptionsView::ArrowOptionsView(double headScale, bool doubleHead,
    std::function<void(double)> onHeadScaleChange, std::function<void(bool)> onDoubleHeadChange,
    QWidget *parent)
    : QWidget(parent)
    , m_headScale(headScale)
    , m_doubleHead(doubleHead)
    , m_onHeadScaleChange(std::move(onHeadScaleChange))
    , m_onDoubleHeadChange(std::move(onDoubleHeadChange))
    , m_headScaleOptions(UserPreferences::arrowHeadScaleOptions.begin(),
          UserPreferences::arrowHeadScaleOptions.end())
{
    setFixedWidth(kWidth);
    QVBoxLayout *stack = OptionViewParts::makeStack(this);
    stack->addWidget(OptionViewParts::makeTitle(QStringLiteral("Arrow"), this));

    QStringList labels;
    // Labels go by position, not by value, so the presets must run from small to large; a fourth
    // one would show a dash.
    for (size_t i = 0; i < m_headScaleOptions.size(); ++i)
        labels << sizeLabel(int(i));
    m_headSizePicker = OptionViewParts::makeValuePicker(
        m_headScaleOptions, labels, headScale,
        [this](double scale) {
            // Stored before the repaint and the callback, so that both see the new value through
            // headScale(). The preview is created only at the end of the constructor, so this must
            // not be called before then.
            m_headScale = scale;
            m_preview->update();
            if (m_onHeadScaleChange)
                m_onHeadScaleChange(scale);
        },
        this);
    stack->addLayout(
        OptionViewParts::makePickerGroup(QStringLiteral("Head Size"), m_headSizePicker, this));

    m_doubleHeadCheckbox = new QCheckBox(QStringLiteral("Heads at both ends"), this);
    m_doubleHeadCheckbox->setFont(PointFont::make(QStringLiteral("DejaVu Sans"), 11, this));
    m_doubleHeadCheckbox->setChecked(doubleHead);
    // Neither a click nor Tab moves the keyboard focus to the box.
    m_doubleHeadCheckbox->setFocusPolicy(Qt::NoFocus);
    QPalette colors = m_doubleHeadCheckbox->palette();
    const QColor label = SystemColors::resolved(SystemColor::label, this);
    // Set for both roles, so the colour holds whichever of them the style uses for the text.
    colors.setColor(QPalette::WindowText, label);
    colors.setColor(QPalette::ButtonText, label);
    m_doubleHeadCheckbox->setPalette(colors);
    // Only the user's clicks report; setChecked above does not.
    connect(m_doubleHeadCheckbox, &QCheckBox::clicked, this, [this](bool checked) {
        m_doubleHead = checked;
        m_preview->update();
        if (m_onDoubleHeadChange)
            m_onDoubleHeadChange(checked);
    });
    stack->addWidget(m_doubleHeadCheckbox);

    // The view is passed twice: as the source of the values to draw and as the owning parent.
    m_preview = new ArrowPreview(this, this);
    stack->addLayout(OptionViewParts::makePreviewRow(m_preview, this));
}

QString ArrowOptionsView::sizeLabel(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Small");
    case 1:
        return QStringLiteral("Medium");
    case 2:
        return QStringLiteral("Large");
    default:
        return QStringLiteral("\u2014");
    }
}
