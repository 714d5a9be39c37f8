#include "FadeTransition.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

FadeTransition::FadeTransition(QWidget *widget, double scaleFrom)
    : QObject(widget)
    , m_widget(widget)
    , m_effect(new QGraphicsOpacityEffect(widget))
    , m_scaleFrom(scaleFrom)
    , m_shown(!widget->isHidden())
    , m_animation(this, "progress")
{
    m_effect->setOpacity(1.0);
    m_effect->setEnabled(false);
    widget->setGraphicsEffect(m_effect);
    m_animation.setDuration(300);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown && m_widget)
            m_widget->hide();
    });
}

void FadeTransition::setProgress(double progress)
{
    m_progress = progress;
    m_effect->setOpacity(progress);
    // Fully shown, the widget is drawn as it is: it holds no effect while it stays on screen,
    // and what it contains paints straight to the window.
    m_effect->setEnabled(progress < 1.0);
    if (m_scaleFrom < 1.0 && m_widget) {
        // The content shrinks toward the centre by the missing share of the scale.
        const double shrink = (1.0 - m_scaleFrom) * (1.0 - progress) / 2.0;
        const int dx = int(m_widget->width() * shrink), dy = int(m_widget->height() * shrink);
        m_widget->setContentsMargins(dx, dy, dx, dy);
    }
}

void FadeTransition::setShown(bool shown)
{
    if (!m_widget || (shown == m_shown && (isRunning() || m_widget->isHidden() != shown)))
        return;
    m_shown = shown;
    m_animation.stop();
    if (!m_widget->window()->isVisible()) {
        setProgress(1.0);
        m_widget->setVisible(shown);
        return;
    }
    if (shown && m_widget->isHidden()) {
        setProgress(0.0);
        m_widget->show();
    }
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(shown ? 1.0 : 0.0);
    m_animation.start();
}
