#pragma once

#include "Quillet/App/PillConfig.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Platform/RgbaF.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class ColorWell;
class FractionalSlider;
class PillEffect;
class QCheckBox;
class QPushButton;
class SegmentedPicker;

// One of the pill's colour swatches: a disc of its colour, ringed while selected.
class PillSwatchButton : public QAbstractButton
{
    Q_OBJECT

public:
    PillSwatchButton(const RgbaF &color, QWidget *parent = nullptr);

    RgbaF color() const { return m_color; }
    bool isSelectedSwatch() const { return m_selected; }
    void setSelectedSwatch(bool selected);
    bool mouseDownCanMoveWindow() const { return false; }

    // "#RRGGBB" of the colour's components, each × 255 and rounded half away from zero.
    static QString hexTooltip(const RgbaF &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RgbaF m_color;
    bool m_selected = false;
};

// The small rounded bar over the canvas with the style controls that matter for the selected
// layer or the active tool. It only shows what it is given and reports the user's changes through
// its callbacks; applying values and selecting a colour from code report nothing.
class FloatingPillView : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::array<RgbaF, 6> swatchColors {
        RgbaF { 0.92, 0.18, 0.18, 1 },
        RgbaF { 0.97, 0.55, 0.10, 1 },
        RgbaF { 0.20, 0.70, 0.30, 1 },
        RgbaF { 0.10, 0.45, 0.95, 1 },
        RgbaF { 0.55, 0.25, 0.85, 1 },
        RgbaF { 0, 0, 0, 1 },
    };
    static constexpr int kFadeMilliseconds = 150;
    static constexpr double kCornerRadius = 18;
    // Red, green and blue each closer than this match a swatch; alpha is not compared.
    static constexpr double kMatchTolerance = 0.02;

    explicit FloatingPillView(QWidget *parent = nullptr);

    // Configures every control and returns the width the pill needs. Values for hidden controls
    // are ignored, except that the slider always takes the range.
    double apply(const PillConfig &config, const RgbaF &color, double sizeValue, double sizeMinimum,
        double sizeMaximum, bool toggleValue, StampGlyph stampGlyph, const RgbaF &backgroundColor);
    // Marks the matching swatch, or puts the colour into the custom well.
    void setSelectedColor(const RgbaF &color);

    // Fades in and out. They stand in for QWidget's show() and hide(): a show during a fade-out
    // wins, and the pill is hidden only when it reached alpha 0.
    void show();
    void hide();
    double alpha() const { return m_alpha; }
    bool isFading() const;

    // The index in swatchColors that the colour matches, if any.
    static std::optional<int> matchingSwatch(const RgbaF &color);

    std::function<void(const RgbaF &)> onPickColor;
    std::function<void(double)> onSizeChange;
    std::function<void(PillConfig::Toggle, bool)> onToggleChange;
    std::function<void(StampGlyph)> onStampGlyphChange;
    std::function<void(QWidget *)> onShowStampGrid;
    std::function<void(const RgbaF &)> onBackgroundColorChange;

    bool mouseDownCanMoveWindow() const { return false; }

    const std::vector<PillSwatchButton *> &swatchButtons() const { return m_swatchButtons; }
    ColorWell *customWell() const { return m_customWell; }
    QWidget *divider() const { return m_divider; }
    FractionalSlider *sizeSlider() const { return m_sizeSlider; }
    QCheckBox *toggleButton() const { return m_toggleButton; }
    ColorWell *bgColorWell() const { return m_bgColorWell; }
    SegmentedPicker *glyphControl() const { return m_glyphControl; }
    QPushButton *emojiGridButton() const { return m_emojiGridButton; }
    std::optional<PillConfig> currentConfig() const { return m_currentConfig; }
    std::optional<PillConfig::Toggle> currentToggle() const { return m_currentToggle; }
    QColor backgroundColour() const { return m_background; }
    QColor borderColour() const { return m_border; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void build();
    void applyColors();
    double requiredWidth() const;
    void layoutControls();
    void setAlpha(double alpha);
    void fadeTo(double target);
    void clearSwatchSelection();

    void swatchClicked(PillSwatchButton *swatch);
    void customWellChanged(const QColor &color);
    void toggleClicked();
    void glyphChosen(int segment);

    std::vector<PillSwatchButton *> m_swatchButtons;
    ColorWell *m_customWell = nullptr;
    QWidget *m_divider = nullptr;
    FractionalSlider *m_sizeSlider = nullptr;
    QCheckBox *m_toggleButton = nullptr;
    ColorWell *m_bgColorWell = nullptr;
    SegmentedPicker *m_glyphControl = nullptr;
    QPushButton *m_emojiGridButton = nullptr;
    std::optional<PillConfig> m_currentConfig;
    std::optional<PillConfig::Toggle> m_currentToggle;

    PillEffect *m_effect = nullptr;
    QVariantAnimation m_fade;
    double m_alpha = 0;
    QColor m_background;
    QColor m_border;
};
