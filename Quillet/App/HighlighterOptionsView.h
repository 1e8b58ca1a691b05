#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <span>
#include <vector>

class SegmentedPicker;

// The highlighter's options: thickness and shade out of the presets, and a preview stripe.
// Every change is reported at once; the view never closes its popover and touches nothing else.
class HighlighterOptionsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;

    HighlighterOptionsView(double thickness, double alpha,
        std::function<void(double)> onThicknessChange, std::function<void(double)> onAlphaChange,
        QWidget *parent = nullptr);

    double thickness() const { return m_thickness; }
    double alpha() const { return m_alpha; }

    // The entry of `options` nearest to `value`; a tie keeps the earlier entry, and an empty list
    // gives the value back.
    static double snap(double value, std::span<const double> options);
    // "Light", "Medium", "Dark", then "—".
    static QString shadeLabel(int index);
    // "8pt": the value's integer part.
    static QString thicknessLabel(double value);

    SegmentedPicker *thicknessPicker() const { return m_thicknessPicker; }
    SegmentedPicker *shadePicker() const { return m_shadePicker; }
    QWidget *preview() const { return m_preview; }

private:
    double m_thickness;
    double m_alpha;
    std::function<void(double)> m_onThicknessChange;
    std::function<void(double)> m_onAlphaChange;
    std::vector<double> m_thicknessOptions;
    std::vector<double> m_alphaOptions;
    SegmentedPicker *m_thicknessPicker = nullptr;
    SegmentedPicker *m_shadePicker = nullptr;
    QWidget *m_preview = nullptr;
};
