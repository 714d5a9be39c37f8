#include "Windows.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include "platform/X11Windows.h"

QWidget *Windows::overlay(const QString &objectName)
{
    auto *w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                       | Qt::WindowDoesNotAcceptFocus);
    w->setObjectName(objectName);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    return w;
}

void Windows::showOverlay(QWidget *window)
{
    // The window manager reads where a window belongs when it maps it: the native window is made
    // first, so that the request is on it by then.
    const X11Windows *windows = X11Windows::instance();
    if (windows && QGuiApplication::platformName() == QLatin1String("xcb"))
        windows->pinToEveryDesktop(window->winId());
    window->show();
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
