/*
 * Shows the start-up popup as an overlay that fades in, then fades it out and deletes it on hide.
 * m_panel is a QPointer, so it reads null once the panel is deleted.
 */
#include "StatusPopupManager.h"

#include "App/StatusPopupContent.h"
#include "Views/Main/Windows.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

StatusPopupManager::~StatusPopupManager()
{
    delete m_panel;
}

void StatusPopupManager::show(AppState &appState)
{
    // m_panel stays set during a fade-out, so a show during that fade does nothing.
    if (m_panel)
        return;
    QWidget *panel = Windows::overlay(QStringLiteral("statusPopup"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StatusPopupContent(appState, panel));
    panel->setFixedSize(width, height);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The right edge is 16 pixels in from the available area's right, the top 8 pixels down:
        // an area 1920 wide puts the left edge at 1920 - 300 - 16 = 1604.
        panel->move(area.right() + 1 - width - 16, area.top() + 8);
    }
    panel->setWindowOpacity(0.0);
    Windows::showOverlay(panel);
    Windows::fade(panel, 1.0, 300);
    m_panel = panel;
}

void StatusPopupManager::hide()
{
    if (!m_panel)
        return;
    QPointer<QWidget> panel = m_panel;
    QPointer<StatusPopupManager> self(this);
    // The fade may end after the manager or the panel is gone, hence both guarded pointers;
    // m_panel is cleared only if it still refers to this panel.
    connect(Windows::fade(panel, 0.0, 300), &QPropertyAnimation::finished, this, [self, panel] {
        if (!self || !panel)
            return;
        panel->hide();
        panel->deleteLater();
        if (self->m_panel == panel)
            self->m_panel = nullptr;
    });
}
