/*
 * Draws the floating panel's bars from the view model's audio levels. A 16 ms timer, running only
 * while the widget is shown, triggers each redraw. bars() depends only on the levels, count, time
 * and size, so paintEvent just supplies the live values. A mouse press records the cursor and the
 * window origin, each move offsets the window by the cursor's travel, and the release stores the
 * frame's screen position in settings.
 */
#include "FloatingWaveformContent.h"

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "Models/SettingsService.h"
#include "Views/Main/IdleWaveformView.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

FloatingWaveformContent::FloatingWaveformContent(AppState &appState, int barCount, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_barCount(barCount)
{
    setFixedSize(96, 48);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void FloatingWaveformContent::showEvent(QShowEvent *)
{
    m_frames.start();
    // a translucent window draws its own round corners and shadow
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        return;
    // Round corners without relying on a compositor.
    QBitmap mask(size());
    // Pixels left at color0 fall outside the mask. The rounded rect drawn in color1 stays, without
    // antialiasing, since a bitmap mask has no partial pixels.
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(rect(), 10, 10);
    p.end();
    window()->setMask(mask);
}

void FloatingWaveformContent::hideEvent(QHideEvent *) { m_frames.stop(); }

QList<FloatingWaveformContent::Bar> FloatingWaveformContent::bars(const QList<float> &levels, int n, double t,
                                                                   QSizeF canvas)
{
    QList<Bar> out;
    if (n <= 0)
        return out;
    const double W = canvas.width(), H = canvas.height();
    // Bars are 6 wide with gaps of 4, so the row spans 6n + 4(n − 1) and x0 centres it. With n = 8
    // and W = 96 the row is 76 wide and starts at 10.
    const double x0 = (W - (6.0 * n + 4.0 * (n - 1))) / 2.0;
    const double phase = 2.5 * t;
    const double yc = H / 2.0, hmax = 0.85 * H;
    const qsizetype c = levels.size();
    for (int i = 0; i < n; ++i) {
        double g = 0;
        if (c > 0) {
            // Bar i reads the level at index i·c/n, spreading the bars evenly over the list: with
            // 8 bars and 16 levels, bar 3 reads index 6. Each level is then multiplied by 2.5.
            const qsizetype k = (qsizetype(i) * c) / n;
            if (k < c)
                g = double(levels[k]) * 2.5;
        }
        // The boosted level is capped at 1 and raised to the power 0.4, which lifts quiet input: a
        // level of 0.1 becomes 0.25 and then about 0.57.
        const double a = std::pow(std::min(g, 1.0), 0.4);
        // The ripple swings between 0.03 and 0.13 over time. Each bar shows the larger of the
        // ripple and the level, so the bars still move in silence.
        const double r = 0.08 + 0.05 * std::sin(0.9 * i + phase);
        const double v = r <= a ? a : r;
        // Bars reach at most 85% of the canvas height and are never shorter than 4 px.
        const double h = std::max(hmax * v, 4.0);
        // The hue runs from 0.6 on the first bar to 0.85 on the last, and louder bars are more
        // saturated and brighter.
        const double hue = 0.6 + 0.25 * (n > 1 ? double(i) / (n - 1) : 0.0);
        out.append({QRectF(x0 + 10.0 * i, yc - h / 2.0, 6, h),
                    QColor::fromHsvF(float(hue), float(std::clamp(0.6 + 0.4 * v, 0.0, 1.0)),
                                     float(std::clamp(0.65 + 0.35 * v, 0.0, 1.0)))});
    }
    return out;
}

void FloatingWaveformContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor bg = palette().color(QPalette::Window);
    bg.setAlphaF(0.92f);
    p.setBrush(bg);
    p.drawRoundedRect(rect(), 10, 10);
    const auto levels = m_appState.viewModel()->audioLevels();
    for (const Bar &bar : bars(levels, m_barCount, IdleWaveformView::now(), size())) {
        p.setBrush(bar.color);
        p.drawRoundedRect(bar.rect, 3, 3);
    }
}

void FloatingWaveformContent::mousePressEvent(QMouseEvent *event)
{
    m_initialMouseLocation = event->globalPosition().toPoint();
    m_initialWindowOrigin = window()->pos();
    event->accept();
}

void FloatingWaveformContent::mouseMoveEvent(QMouseEvent *event)
{
    // The window follows the cursor's displacement since the press, not its absolute position, so
    // the grabbed point stays under the pointer.
    window()->move(m_initialWindowOrigin + (event->globalPosition().toPoint() - m_initialMouseLocation));
    event->accept();
}

void FloatingWaveformContent::mouseReleaseEvent(QMouseEvent *event)
{
    SettingsService settings;
    // the frame's place, whatever margin the window keeps around it for a shadow
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    settings.setValue(QStringLiteral("FloatingWaveformX"), double(origin.x()));
    settings.setValue(QStringLiteral("FloatingWaveformY"), double(origin.y()));
    event->accept();
}
