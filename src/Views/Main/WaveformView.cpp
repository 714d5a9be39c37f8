/*
 * Draws audio levels as a row of rounded vertical bars centred on the middle line. The static
 * bars() turns levels into rectangles with opacities, and paintEvent fills them in the bar colour.
 */
#include "WaveformView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

WaveformView::WaveformView(QWidget *parent) : QWidget(parent), m_barColor(palette().color(QPalette::Highlight))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void WaveformView::setLevels(const QList<float> &levels)
{
    m_levels = levels;
    update();
}

void WaveformView::setBarColor(const QColor &color)
{
    m_barColor = color;
    update();
}

QList<WaveformView::Bar> WaveformView::bars(const QList<float> &levels, double barWidth, double spacing, QSizeF canvas)
{
    QList<Bar> out;
    const double step = barWidth + spacing;
    // Only whole bars that fit are drawn. For example, width 100 with bars of 3 and spacing 2
    // gives 20 bars; extra levels are ignored, and missing ones are drawn flat.
    const int count = int(std::trunc(canvas.width() / step));
    for (int i = 0; i < count; ++i) {
        const double level = i < levels.size() ? double(levels[i]) : 0.0;
        // At level 1 a bar is 80% of the canvas height, and never less than 2 px. Opacity runs
        // from 0.4 at silence to 1.0 at level 1.
        const double h = std::max(level * canvas.height() * 0.8, 2.0);
        out.append({QRectF(i * step, canvas.height() * 0.5 - h * 0.5, barWidth, h), level * 0.6 + 0.4});
    }
    return out;
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Bar &bar : bars(m_levels, m_barWidth, m_spacing, size())) {
        QColor c = m_barColor;
        // Clamped because a level above 1 would give an opacity above 1.
        c.setAlphaF(float(std::clamp(bar.opacity, 0.0, 1.0)));
        p.setBrush(c);
        p.drawRoundedRect(bar.rect, m_barWidth * 0.5, m_barWidth * 0.5);
    }
}
