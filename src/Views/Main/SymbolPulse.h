#pragma once
#include <QObject>
#include <QPropertyAnimation>

class QGraphicsOpacityEffect;
class QWidget;

// A symbol that breathes (its opacity swings back and forth) while something is under way: the
// header symbol while recording, the setup window's symbol while the model loads.
class SymbolPulse : public QObject
{
    Q_OBJECT
public:
    explicit SymbolPulse(QWidget *symbol);
    void setActive(bool on);
    bool isActive() const { return m_animation.state() == QAbstractAnimation::Running; }

private:
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation m_animation;
};
