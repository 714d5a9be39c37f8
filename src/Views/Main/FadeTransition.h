#pragma once
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>

class QGraphicsOpacityEffect;
class QWidget;

// Shows and hides a widget with a fade over 0.3 s (ease in and out), optionally growing from a
// slightly smaller size as it comes in (and shrinking as it goes). While its window is not on
// screen the change is immediate. A widget fading out stays visible until the fade ends.
class FadeTransition : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    // scaleFrom: the size, relative to the full one, the widget starts from (1 for a plain fade).
    explicit FadeTransition(QWidget *widget, double scaleFrom = 1.0);

    void setShown(bool shown);
    // Where the widget is going: true from the moment it is asked to show.
    bool isShown() const { return m_shown; }
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

    double progress() const { return m_progress; }
    void setProgress(double progress);

private:
    QPointer<QWidget> m_widget;
    QGraphicsOpacityEffect *m_effect;
    double m_scaleFrom;
    double m_progress = 1.0;
    bool m_shown;
    QPropertyAnimation m_animation;
};
