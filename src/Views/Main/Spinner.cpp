/*
 * Turns a 100-degree arc over a faint full ring. A timer that runs only while the widget is shown
 * moves the angle 12 degrees every 30 ms, so one turn takes 0.9 s.
 */
#include "Spinner.h"

#include <QPainter>

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent *) { m_timer.start(); }
void Spinner::hideEvent(QHideEvent *) { m_timer.stop(); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the size but at least 1.5, and the rect is inset by it so the stroke
    // isn't clipped.
    const qreal w = std::max(1.5, m_size / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    QPen arc(palette().color(QPalette::WindowText), w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Qt arc angles are in sixteenths of a degree, and a negative start turns the arc clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
