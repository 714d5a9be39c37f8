/*
 * Decides once, at construction, between a translucent and a solid fill. Translucency needs a
 * running compositing manager and a window that carries WA_TranslucentBackground. Painting then
 * writes the window colour at alpha 0.82, or opaque.
 */
#include "VibrancyBackground.h"

#include "Views/Main/ViewStyle.h"
#include "platform/X11Windows.h"

#include <QPainter>

bool VibrancyBackground::compositingAvailable()
{
    const X11Windows *windows = X11Windows::instance();
    // Without an X11Windows instance, compositing counts as unavailable.
    return windows && windows->hasCompositingManager();
}

VibrancyBackground::VibrancyBackground(QWidget *window) : QWidget(window), m_translucent(compositingAvailable())
{
    setObjectName(QStringLiteral("vibrancyBackground"));
    // only a window not yet created can still get an alpha channel
    if (m_translucent && !window->testAttribute(Qt::WA_WState_Created))
        window->setAttribute(Qt::WA_TranslucentBackground);
    // A window that was already created is not changed, so translucency holds only if it already
    // carried the attribute.
    m_translucent = m_translucent && window->testAttribute(Qt::WA_TranslucentBackground);
}

void VibrancyBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor base = palette().color(QPalette::Window);
    // Source mode writes the alpha as given instead of blending it over what lay beneath.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), m_translucent ? ViewStyle::withAlpha(base, translucentAlpha) : base);
}
