#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class ColorWell;

// One swatch of the colour grid: a disc ringed in the accent while it matches the current colour.
class ColorOptionsSwatch : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 26;

    ColorOptionsSwatch(const RgbaF &color, QWidget *parent = nullptr);

    RgbaF color() const { return m_color; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RgbaF m_color;
    bool m_marked = false;
};

// The pill's six swatches and a "Custom" well for the options popover. It starts from the caller's
// colour and reports every click and every colour the colour dialog gives through "Custom"; it
// never closes its popover.
class ColorOptionsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumns = 4;
    static constexpr int kColumnWidth = 30;

    ColorOptionsView(
        const RgbaF &current, std::function<void(const RgbaF &)> onPick, QWidget *parent = nullptr);

    RgbaF current() const { return m_current; }
    const std::vector<ColorOptionsSwatch *> &swatches() const { return m_swatches; }
    ColorWell *customWell() const { return m_customWell; }

    // Red, green and blue each closer than 0.02; alpha is not compared.
    static bool colorsMatch(const RgbaF &a, const RgbaF &b);

private:
    void pick(const RgbaF &color);
    void markCurrent();

    RgbaF m_current;
    std::function<void(const RgbaF &)> m_onPick;
    std::vector<ColorOptionsSwatch *> m_swatches;
    ColorWell *m_customWell = nullptr;
};
