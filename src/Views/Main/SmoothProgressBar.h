#pragma once
#include <QProgressBar>
#include <QPropertyAnimation>

// A slim progress bar for percentages that moves to each new value linearly over 0.5 s instead
// of jumping; it can also run indeterminate.
class SmoothProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit SmoothProgressBar(QWidget *parent = nullptr);
    // Moves to the percentage (0 to 100).
    void setPercent(double percent);
    void setIndeterminate();
    bool isIndeterminate() const { return maximum() == 0; }
    // The percentage the bar is moving to (or shows).
    double targetPercent() const { return m_target / 10.0; }

private:
    int m_target = 0;
    QPropertyAnimation m_animation;
};
