/*
 * Hosts MainView on a VibrancyBackground, either as a frameless tool panel or as an ordinary
 * window, chosen once at construction. present() places a hidden panel near the tray anchor, then
 * brings the window to the front. In panel mode, losing the activation or pressing Escape hides
 * the window one event-loop turn later and restarts a timer that wasJustDismissed() reads, so a
 * tray click right after does not reopen it. The height follows MainView's ideal height each time
 * recording starts or stops, animated only while visible, and closing always hides instead of
 * destroying.
 */
#include "MenuBarWindow.h"

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "Views/Main/MainView.h"
#include "Views/Main/VibrancyBackground.h"
#include "Views/Main/Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

MenuBarWindow::MenuBarWindow(AppState &appState, bool isPanel, QWidget *parent)
    : QWidget(parent, isPanel ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window)
    , m_appState(appState)
    , m_isPanel(isPanel)
    , m_heightAnimation(this, "size")
{
    setObjectName(QStringLiteral("menuBarWindow"));
    setWindowTitle(QStringLiteral("Tellwick"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // the content lies on the (translucent where possible) background layer
    m_background = new VibrancyBackground(this);
    outer->addWidget(m_background);
    auto *layout = new QVBoxLayout(m_background);
    layout->setContentsMargins(0, 0, 0, 0);
    m_mainView = new MainView(appState, m_background);
    layout->addWidget(m_mainView);
    if (isPanel) {
        // A frameless panel has no border to drag: the grip keeps it resizable.
        auto *grip = new QSizeGrip(m_background);
        layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    }
    setMinimumSize(340, 300);
    setMaximumSize(600, 800);
    // Starts at 340 wide and at the view's ideal height, 400 or 460, both inside the 300 to 800
    // limits.
    resize(340, m_mainView->idealHeight());
    m_heightAnimation.setDuration(400);
    // OutBack overshoots the target slightly before settling.
    m_heightAnimation.setEasingCurve(QEasingCurve::OutBack);
    connect(appState.viewModel(), &MainViewModel::isRecordingChanged, this, &MenuBarWindow::followRecordingHeight);
}

void MenuBarWindow::followRecordingHeight()
{
    // Only the height moves, clamped to the window's limits: an ideal 460 stays 460 within 300 to
    // 800.
    const QSize target(width(), std::clamp(m_mainView->idealHeight(), minimumHeight(), maximumHeight()));
    // A hidden window takes the new size at once, with nothing to animate.
    if (!isVisible()) {
        resize(target);
        return;
    }
    // Stopping first makes a quick start-stop begin the new animation from the current size.
    m_heightAnimation.stop();
    m_heightAnimation.setStartValue(size());
    m_heightAnimation.setEndValue(target);
    m_heightAnimation.start();
}

void MenuBarWindow::present()
{
    // Only a hidden panel is placed; an open panel or an ordinary window stays where it is.
    if (m_isPanel && !isVisible()) {
        const QScreen *screen = m_anchor.isValid() ? QGuiApplication::screenAt(m_anchor.center()) : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Under the tray icon when its place is known, else at the top right.
            int x = m_anchor.isValid() ? m_anchor.center().x() - width() / 2 : area.right() + 1 - width() - 8;
            // A tray in the lower half of the screen, as with a bottom taskbar, puts the panel 8
            // px above the bottom; otherwise 8 px below the top.
            int y = m_anchor.isValid() && m_anchor.center().y() > area.center().y() ? area.bottom() + 1 - height() - 8
                                                                                     : area.top() + 8;
            // Keeps the panel on screen horizontally: with an area from 0 to 1919, x 1630 becomes
            // 1580. The max keeps the clamp's bounds ordered when the panel is wider than the
            // area.
            x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - width()));
            move(x, y);
        }
    }
    Windows::bringToFront(this);
}

void MenuBarWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_appState.captureMenuBarPanel(this);
}

bool MenuBarWindow::wasJustDismissed() const
{
    // True for 400 ms after the last dismissal; never before the first one.
    return m_sinceDismissal.isValid() && m_sinceDismissal.elapsed() < 400;
}

void MenuBarWindow::dismissLater()
{
    m_sinceDismissal.start();
    QPointer<MenuBarWindow> self(this);
    // Hiding waits until the current event has been handled; the guarded pointer skips it if the
    // window is gone.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->hide();
    });
}

void MenuBarWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The panel behaves like a menu: activation moving elsewhere (a click in another window or
    // application) dismisses it.
    if (m_isPanel && event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        dismissLater();
}

void MenuBarWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape dismisses only the panel; in an ordinary window the key goes on to the base class.
    if (m_isPanel && event->key() == Qt::Key_Escape) {
        dismissLater();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarWindow::closeEvent(QCloseEvent *event)
{
    // Closing the main window never ends the application: it is only hidden.
    event->ignore();
    hide();
}
