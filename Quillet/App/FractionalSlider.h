#pragma once

#include <QSlider>

// A horizontal slider over a range of doubles. The value set from code is kept exactly (the knob
// shows it to the nearest of its steps) and reports nothing; a move by the user reports the
// value under the knob through valueMoved.
class FractionalSlider : public QSlider
{
    Q_OBJECT

public:
    static constexpr int kSteps = 1000;

    explicit FractionalSlider(QWidget *parent = nullptr);

    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    double doubleValue() const { return m_value; }

    // Bounds in either order; the value is clamped into them.
    void setBounds(double minimum, double maximum);
    // Clamped into the bounds; a value that is no number is ignored.
    void setDoubleValue(double value);
    // The knob position's value for a step in 0 ... kSteps.
    double valueAtStep(int step) const;

signals:
    void valueMoved(double value);

private:
    void placeKnob();
    void userMoved(int step);

    double m_minimum = 0;
    double m_maximum = 1;
    double m_value = 0;
    bool m_placing = false;
};
