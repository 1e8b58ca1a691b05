/*
 * Maps a range of doubles onto the integer steps of a QSlider, keeping the exact value in m_value
 * while the knob holds only the nearest step.
 */
#include "Quillet/App/FractionalSlider.h"

#include <algorithm>
#include <cmath>

FractionalSlider::FractionalSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    connect(this, &QSlider::valueChanged, this, &FractionalSlider::userMoved);
}

void FractionalSlider::setBounds(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    placeKnob();
}

void FractionalSlider::setDoubleValue(double value)
{
    if (std::isnan(value))
        return;
    m_value = std::clamp(value, m_minimum, m_maximum);
    placeKnob();
}

double FractionalSlider::valueAtStep(int step) const
{
    if (step >= kSteps)
        return m_maximum;
    return m_minimum + (m_maximum - m_minimum) * step / kSteps;
}

void FractionalSlider::placeKnob()
{
    const double span = m_maximum - m_minimum;
    // Value 2.5 in 0 to 10 gives step 250; an empty range would divide by zero, so it uses step 0.
    const int step = span > 0 ? int(std::lround((m_value - m_minimum) / span * kSteps)) : 0;
    // setValue() emits valueChanged at once, which runs userMoved(); the flag stops that from
    // replacing the exact value with the rounded one.
    m_placing = true;
    setValue(step);
    m_placing = false;
}

void FractionalSlider::userMoved(int step)
{
    if (m_placing)
        return;
    m_value = valueAtStep(step);
    emit valueMoved(m_value);
}
