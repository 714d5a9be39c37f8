#pragma once
#include <QTimer>
#include <QWidget>

#include "Views/Main/WaveformView.h"

// A wave of bars travelling to the left, shown while a recording has started but no level has
// arrived yet. Redrawn on every frame while shown.
class IdleWaveformView : public QWidget
{
    Q_OBJECT
public:
    explicit IdleWaveformView(QWidget *parent = nullptr);
    // The bars at time t (seconds since 2001-01-01 00:00 UTC) for a canvas of the given size.
    static QList<WaveformView::Bar> bars(double t, QSizeF canvas);
    static double now();

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer m_frames;
};
