/*
 * Builds a fixed-width stack of two value pickers, for thickness and shade, above a live preview.
 * The view holds the current thickness and alpha; a pick stores the new value, repaints the
 * preview and then calls the owner's callback. The preview stripe keeps no values of its own and
 * reads both from the view each time it paints. The labels and snap() depend only on their
 * arguments.
 */
#include "Quillet/App/HighlighterOptionsView.h"

#include "Quillet/App/OptionViewParts.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The stroke as it will look: a capsule of the thickness in highlighter yellow at the shade.
class PreviewStripe final : public QWidget
{
public:
    PreviewStripe(const HighlighterOptionsView *view, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
    {
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath backdrop;
        backdrop.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(backdrop, OptionViewParts::previewBackdrop());

        // Thinner strokes are drawn 2 high so that they stay visible; the view's own value is
        // unchanged.
        const double thickness = std::max(m_view->thickness(), 2.0);
        // Centred vertically with 6 free at either end: in the height of 30, a thickness of 12
        // starts at y = 9.
        const QRectF capsule(6, (height() - thickness) / 2, width() - 12, thickness);
        QPainterPath stripe;
        // A radius of half the thickness turns the ends into half circles.
        stripe.addRoundedRect(capsule, thickness / 2, thickness / 2);
        QColor color = QColor::fromRgbF(1.0f, 0.92f, 0.25f);
        color.setAlphaF(float(std::clamp(m_view->alpha(), 0.0, 1.0)));
        painter.fillPath(stripe, color);
    }

private:
    // Not owned. The view is also passed as the parent, so Qt deletes the stripe along with it.
    const HighlighterOptionsView *m_view;
};

} // namespace

HighlighterOptionsView::HighlighterOptionsView(double thickness, double alpha,
    std::function<void(double)> onThicknessChange, std::function<void(double)> onAlphaChange,
    QWidget *parent)
    : QWidget(parent)
    , m_thickness(thickness)
    , m_alpha(alpha)
    , m_onThicknessChange(std::move(onThicknessChange))
    , m_onAlphaChange(std::move(onAlphaChange))
    , m_thicknessOptions(UserPreferences::highlighterThicknessOptions.begin(),
          UserPreferences::highlighterThicknessOptions.end())
    , m_alphaOptions(UserPreferences::highlighterAlphaOptions.begin(),
          UserPreferences::highlighterAlphaOptions.end())
{
    setFixedWidth(kWidth);
    QVBoxLayout *stack = OptionViewParts::makeStack(this);
    stack->addWidget(OptionViewParts::makeTitle(QStringLiteral("Highlighter"), this));

    QStringList thicknessLabels;
    for (double value : m_thicknessOptions)
        thicknessLabels << thicknessLabel(value);
    // The handler uses m_preview, which is created only at the end of the constructor, so it must
    // not run before then. It stores the value first, so that the repaint and the callback both
    // see the new one.
    m_thicknessPicker = OptionViewParts::makeValuePicker(
        m_thicknessOptions, thicknessLabels, thickness,
        [this](double value) {
            m_thickness = value;
            m_preview->update();
            if (m_onThicknessChange)
                m_onThicknessChange(value);
        },
        this);
    stack->addLayout(
        OptionViewParts::makePickerGroup(QStringLiteral("Thickness"), m_thicknessPicker, this));

    QStringList shadeLabels;
    // Shades are named by position and not by alpha, so the order of the options decides which one
    // is called "Light"; a fourth option would get only a dash.
    for (size_t i = 0; i < m_alphaOptions.size(); ++i)
        shadeLabels << shadeLabel(int(i));
    m_shadePicker = OptionViewParts::makeValuePicker(
        m_alphaOptions, shadeLabels, alpha,
        [this](double value) {
            m_alpha = value;
            m_preview->update();
            if (m_onAlphaChange)
                m_onAlphaChange(value);
        },
        this);
    stack->addLayout(
        OptionViewParts::makePickerGroup(QStringLiteral("Shade"), m_shadePicker, this));

    m_preview = new PreviewStripe(this, this);
    stack->addLayout(OptionViewParts::makePreviewRow(m_preview, this));
}

// Returns the option nearest to the value, or the value itself when there are no options. The
// comparison is strict, so the earlier option wins a tie: 15 between 10 and 20 gives 10. For NaN
// every comparison fails and the first option is returned.
double HighlighterOptionsView::snap(double value, std::span<const double> options)
{
    if (options.empty())
        return value;
    double best = options.front();
    for (double option : options.subspan(1))
        if (std::abs(option - value) < std::abs(best - value))
            best = option;
    return best;
}

QString HighlighterOptionsView::shadeLabel(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Light");
    case 1:
        return QStringLiteral("Medium");
    case 2:
        return QStringLiteral("Dark");
    default:
        return QStringLiteral("\u2014");
    }
}

QString HighlighterOptionsView::thicknessLabel(double value)
{
    // The integer part, as "%lld" of the value would show it.
    const double whole = std::isfinite(value) ? std::trunc(value) : 0;
    // 12.9 gives "12pt", and NaN or an infinity gives "0pt". The clamp keeps the value inside the
    // 64-bit range, since converting a larger double to an integer is undefined.
    return QStringLiteral("%1pt").arg(qlonglong(std::clamp(whole, -9.0e18, 9.0e18)));
}
