#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QWidget>

#include <functional>

// The dot at the foot of the tool palette that shows the current stroke colour; a press on it
// asks for the colour options.
class ColorIndicatorButton final : public QWidget
{
    Q_OBJECT

public:
    static constexpr RgbaF kInitialColor { 0.92, 0.18, 0.18, 1 };

    explicit ColorIndicatorButton(QWidget *parent = nullptr);

    const RgbaF &color() const { return m_color; }
    void setColor(const RgbaF &color);

    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    RgbaF m_color = kInitialColor;
};
