/*
 * Loops an opacity from 1.0 to 0.35 and back every 1.2 s, stores each value and asks the label to
 * repaint. An event filter on the label then takes over its paint and draws the label's pixmap at
 * that opacity. At full opacity the filter lets the label paint itself, so the idle symbol looks
 * normal.
 */
#include "SymbolPulse.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

SymbolPulse::SymbolPulse(QLabel *symbol) : QObject(symbol), m_symbol(symbol)
{
    m_animation.setDuration(1200);
    m_animation.setKeyValueAt(0.0, 1.0);
    m_animation.setKeyValueAt(0.5, 0.35);
    m_animation.setKeyValueAt(1.0, 1.0);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        m_symbol->update();
    });
    symbol->installEventFilter(this);
}

void SymbolPulse::setActive(bool on)
{
    if (on == isActive())
        return;
    if (on) {
        m_animation.start();
    } else {
        m_animation.stop();
        // Resets to full opacity and repaints, or the symbol would stay at whatever faded value
        // the loop stopped on.
        m_opacity = 1.0;
        m_symbol->update();
    }
}

bool SymbolPulse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_symbol || event->type() != QEvent::Paint || m_opacity >= 1.0)
        return QObject::eventFilter(watched, event);
    // the label's picture, placed as the label places it, at the pulse's opacity
    const QPixmap picture = m_symbol->pixmap();
    QPainter p(m_symbol);
    p.setOpacity(m_opacity);
    m_symbol->style()->drawItemPixmap(&p, m_symbol->contentsRect(), int(m_symbol->alignment()), picture);
    // Returning true swallows the paint event, so the label's own opaque drawing doesn't cover the
    // faded one.
    return true;
}
