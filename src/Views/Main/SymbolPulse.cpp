#include "SymbolPulse.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

SymbolPulse::SymbolPulse(QWidget *symbol)
    : QObject(symbol), m_effect(new QGraphicsOpacityEffect(symbol)), m_animation(m_effect, "opacity")
{
    m_effect->setOpacity(1.0);
    symbol->setGraphicsEffect(m_effect);
    m_animation.setDuration(1200);
    m_animation.setKeyValueAt(0.0, 1.0);
    m_animation.setKeyValueAt(0.5, 0.35);
    m_animation.setKeyValueAt(1.0, 1.0);
    m_animation.setLoopCount(-1);
}

void SymbolPulse::setActive(bool on)
{
    if (on == isActive())
        return;
    if (on) {
        m_animation.start();
    } else {
        m_animation.stop();
        m_effect->setOpacity(1.0);
    }
}
