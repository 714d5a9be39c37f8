/*
 * Animates a row of bars in the highlight colour, redrawn every 16 ms while shown. bars() computes
 * each frame from the time alone, so painting keeps no state between frames.
 */
#include "IdleWaveformView.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

IdleWaveformView::IdleWaveformView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void IdleWaveformView::showEvent(QShowEvent *) { m_frames.start(); }
void IdleWaveformView::hideEvent(QHideEvent *) { m_frames.stop(); }

double IdleWaveformView::now()
{
    // Seconds since 2001-01-01 00:00 UTC.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

QList<WaveformView::Bar> IdleWaveformView::bars(double t, QSizeF canvas)
{
    QList<WaveformView::Bar> out;
    // There is one bar for each 5 px of width, each 3 px wide: a 100 px canvas gets 20 bars.
    const int count = int(std::trunc(canvas.width() / 5.0));
    for (int i = 0; i < count; ++i) {
        // The amplitude stays between 0.05 and 0.35, and the time term shifts the sine so the wave
        // moves. Opacity follows the amplitude, from 0.32 to 0.44, and the height never drops
        // below 2 px.
        const double a = std::fabs(std::sin(0.3 * i + 3.0 * t)) * 0.3 + 0.05;
        const double h = std::max(a * canvas.height() * 0.8, 2.0);
        out.append({QRectF(5.0 * i, canvas.height() * 0.5 - h * 0.5, 3, h), a * 0.4 + 0.3});
    }
    return out;
}

void IdleWaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor accent = palette().color(QPalette::Highlight);
    for (const auto &bar : bars(now(), size())) {
        QColor c = accent;
        c.setAlphaF(float(bar.opacity));
        p.setBrush(c);
        p.drawRoundedRect(bar.rect, 1.5, 1.5);
    }
}
