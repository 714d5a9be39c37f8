#pragma once
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class AppState;
class SettingsService;

// The floating panel's picture: coloured bars that follow the live input level over an idle
// ripple, redrawn on every frame. It is also the panel's drag area: dragging moves the panel and
// the release saves its place.
class FloatingWaveformContent : public QWidget
{
    Q_OBJECT
public:
    struct Bar
    {
        QRectF rect;
        QColor color;
    };

    FloatingWaveformContent(AppState &appState, int barCount, QWidget *parent = nullptr);

    // The bars of one frame: levels newest last, t in seconds since 2001-01-01 00:00 UTC.
    static QList<Bar> bars(const QList<float> &levels, int barCount, double t, QSizeF canvas);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    AppState &m_appState;
    int m_barCount;
    QTimer m_frames;
    QPoint m_initialMouseLocation;
    QPoint m_initialWindowOrigin;
};
