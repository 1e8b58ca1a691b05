#pragma once

#include <QColor>
#include <QWidget>

// The card that the editor window's floating panels (the auto-redaction bar, the grab-text panel)
// are built on: a rounded background with a hairline border and a soft shadow falling below it.
// The colours are resolved for the widget's appearance at every paint, so they follow a change of
// the desktop's palette.
class FloatingPanelFrame : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kBarCornerRadius = 11;
    static constexpr double kPanelCornerRadius = 10;
    static constexpr double kBackgroundAlpha = 0.98;
    static constexpr double kShadowOpacity = 0.4;
    static constexpr double kShadowBlurRadius = 16;
    // Six points down on screen.
    static constexpr double kShadowOffsetY = 6;

    explicit FloatingPanelFrame(double cornerRadius, QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    QColor backgroundColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Presses on the card stay on it instead of reaching the view beneath.
    void mousePressEvent(QMouseEvent *event) override;

private:
    double m_cornerRadius;
};
