#pragma once
#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

// The recent input levels as a row of vertical bars centred on the mid-line, one bar per level,
// oldest on the left; bars beyond the list show the minimum.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    struct Bar
    {
        QRectF rect;
        double opacity;
    };

    explicit WaveformView(QWidget *parent = nullptr);
    void setLevels(const QList<float> &levels);
    const QList<float> &levels() const { return m_levels; }
    void setBarColor(const QColor &color);

    // The bars of one frame for a canvas of the given size; step = barWidth + spacing > 0.
    static QList<Bar> bars(const QList<float> &levels, double barWidth, double spacing, QSizeF canvas);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QList<float> m_levels;
    QColor m_barColor;
    double m_barWidth = 3;
    double m_spacing = 2;
};
