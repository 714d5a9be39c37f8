#pragma once
#include <QObject>
#include <QVariantAnimation>

class QLabel;

// A symbol that breathes (its opacity swings back and forth) while something is under way: the
// header symbol while recording, the setup window's symbol while the model loads, the download
// card's arrow. The label's picture is drawn at the current opacity by the label's own repaint,
// not through a graphics effect: the symbol can sit inside a widget that fades (Qt cannot paint
// an effect inside an effect).
class SymbolPulse : public QObject
{
    Q_OBJECT
public:
    explicit SymbolPulse(QLabel *symbol);
    void setActive(bool on);
    bool isActive() const { return m_animation.state() == QAbstractAnimation::Running; }
    // The opacity the symbol is drawn at now.
    double opacity() const { return m_opacity; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_symbol;
    double m_opacity = 1.0;
    QVariantAnimation m_animation;
};
