/*
 * Creates the floating panel on its first show and fades it in and out through Windows::fade. A
 * fade-out that completes deletes the panel. m_fadingOut marks a fade-out in progress: show()
 * cancels it by fading back in, and the finish handler does nothing once the flag is cleared.
 * m_panel and m_fade are QPointers, so a panel or animation destroyed elsewhere reads as null.
 */
#include "FloatingWaveformWindowManager.h"

#include "Views/Main/FloatingWaveformContent.h"
#include "Views/Main/VibrancyBackground.h"
#include "Views/Main/Windows.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

FloatingWaveformWindowManager::~FloatingWaveformWindowManager()
{
    // If the panel is already gone the QPointer is null, and deleting it does nothing.
    delete m_panel;
}

QPoint FloatingWaveformWindowManager::panelOrigin(QSize size) const
{
    // The saved place is used only when both coordinates are stored and a panel there would
    // overlap some screen's available area. Otherwise, for example when that screen is no longer
    // present, the default place is used.
    if (m_settingsService.contains(QStringLiteral("FloatingWaveformX"))
        && m_settingsService.contains(QStringLiteral("FloatingWaveformY"))) {
        const double x = m_settingsService.number(QStringLiteral("FloatingWaveformX")).value_or(0);
        const double y = m_settingsService.number(QStringLiteral("FloatingWaveformY")).value_or(0);
        const QRect wanted(QPoint(int(x), int(y)), size);
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().intersects(wanted))
                return wanted.topLeft();
        }
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The panel is centred horizontally on the primary screen's free area, with its bottom 24
        // px above that area's bottom; the +1 is there because QRect's bottom is inclusive. With
        // no primary screen the panel goes to (100, 100).
        return {area.center().x() + 1 - size.width() / 2, area.bottom() + 1 - 24 - size.height()};
    }
    return {100, 100};
}

void FloatingWaveformWindowManager::show(AppState &appState)
{
    if (!m_settingsService.floatingWaveformEnabled())
        return;
    if (m_panel) {
        if (m_fadingOut) {
            // A recording that starts while the panel fades out gets it back, not an invisible panel.
            m_fadingOut = false;
            if (m_fade)
                m_fade->stop();
            m_fade = Windows::fade(m_panel, 1.0, 250);
        }
        Windows::showOverlay(m_panel);
        return;
    }
    QWidget *panel = Windows::overlay(QStringLiteral("floatingWaveform"));
    // Where a compositing manager runs the panel casts a shadow: the window grows by a margin for
    // it and turns translucent; the bars' frame keeps its size and place.
    const bool composited = VibrancyBackground::compositingAvailable();
    const int margin = composited ? shadowMargin : 0;
    if (composited)
        panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(margin, margin, margin, margin);
    auto *content = new FloatingWaveformContent(appState, 8, panel);
    if (composited) {
        auto *shadow = new QGraphicsDropShadowEffect(content);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        content->setGraphicsEffect(shadow);
    }
    layout->addWidget(content);
    panel->setFixedSize(width + 2 * margin, height + 2 * margin);
    // The saved origin belongs to the bars' frame, so the window starts one margin further up and
    // left to keep the frame in place.
    panel->move(panelOrigin(QSize(width, height)) - QPoint(margin, margin));
    // The panel starts fully transparent, and the 250 ms fade below brings it in.
    panel->setWindowOpacity(0.0);
    Windows::showOverlay(panel);
    m_fade = Windows::fade(panel, 1.0, 250);
    m_panel = panel;
}

void FloatingWaveformWindowManager::hide()
{
    if (!m_panel)
        return;
    if (m_fade)
        m_fade->stop();
    m_fadingOut = true;
    QPointer<QWidget> panel = m_panel;
    // Fades the opacity to 0 over 200 ms. The panel is hidden and deleted only when this fade
    // finishes and no show() has cleared m_fadingOut in the meantime.
    QPropertyAnimation *fade = Windows::fade(panel, 0.0, 200);
    QPointer<FloatingWaveformWindowManager> self(this);
    // The lambda holds guarded copies of the manager and the panel, so it returns early if either
    // has been destroyed. m_panel is cleared only while it still points to the panel being
    // removed.
    connect(fade, &QPropertyAnimation::finished, this, [self, panel] {
        if (!self || !panel || !self->m_fadingOut)
            return;
        self->m_fadingOut = false;
        panel->hide();
        panel->deleteLater();
        if (self->m_panel == panel)
            self->m_panel = nullptr;
    });
    m_fade = fade;
}
