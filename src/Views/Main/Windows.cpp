#include "Windows.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

QWidget *Windows::overlay(const QString &objectName)
{
    // Unmanaged (override-redirect): no window manager hides it on another desktop, and window
    // managers stack the windows they manage, focused full-screen ones included, below the
    // unmanaged ones. It never takes the keyboard focus, so the program in front keeps it.
    auto *w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                                       | Qt::WindowDoesNotAcceptFocus);
    w->setObjectName(objectName);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    return w;
}

void Windows::showOverlay(QWidget *window)
{
    window->show();
    window->raise();
}

QPropertyAnimation *Windows::fade(QWidget *window, double to, int ms)
{
    auto *animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(ms);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void Windows::centreOnScreen(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void Windows::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
