/*
 * Keeps a 0 to 1000 range, so a percent is ten steps, and animates the value property from where
 * the bar stands to each new target. Indeterminate mode stops the animation and sets an empty
 * range, which setPercent restores before moving.
 */
#include "SmoothProgressBar.h"

#include <algorithm>
#include <cmath>

SmoothProgressBar::SmoothProgressBar(QWidget *parent) : QProgressBar(parent), m_animation(this, "value")
{
    setRange(0, 1000);
    setValue(0);
    setTextVisible(false);
    setMaximumHeight(6);
    m_animation.setDuration(500);
    m_animation.setEasingCurve(QEasingCurve::Linear);
}

void SmoothProgressBar::setPercent(double percent)
{
    if (isIndeterminate()) {
        setRange(0, 1000);
        setValue(0);
    }
    // Example: 42.36 stays inside 0 to 100, times 10 is 423.6, rounded to 423.
    const int target = int(std::lround(std::clamp(percent, 0.0, 100.0) * 10));
    // The same target is skipped while the bar is still moving or already there, so frequent equal
    // updates don't restart the 0.5 s move.
    if (target == m_target && (m_animation.state() == QAbstractAnimation::Running || value() == target))
        return;
    m_target = target;
    m_animation.stop();
    m_animation.setStartValue(value());
    m_animation.setEndValue(target);
    m_animation.start();
}

void SmoothProgressBar::setIndeterminate()
{
    m_animation.stop();
    m_target = 0;
    setRange(0, 0);
}
