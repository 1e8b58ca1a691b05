#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// The pulse around the stage after a copy: an accent border growing to 2.5 points with a soft
// glow, then easing back to nothing. It lies over the stage and never takes a click.
class CopyGlowView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHalfMilliseconds = 125;
    static constexpr double kBorderWidth = 2.5;
    static constexpr double kShadowOpacity = 0.7;
    static constexpr double kShadowRadius = 10;

    explicit CopyGlowView(QWidget *parent = nullptr);

    // Runs one pulse; a pulse in progress starts over.
    void pulse(const QColor &accent);
    // 0 at rest, 1 at the height of the pulse.
    double progress() const { return m_progress; }
    bool isPulsing() const { return m_animation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation m_animation;
    QColor m_accent;
    double m_progress = 0;
};
