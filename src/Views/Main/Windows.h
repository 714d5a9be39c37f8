#pragma once
#include <QString>

class QPropertyAnimation;
class QWidget;

// Window chores the managers share: overlay panels that never take the focus, fades of the
// window opacity, and centring.
class Windows
{
public:
    // A frameless window above the others that never takes the keyboard focus nor activates
    // the application.
    static QWidget *overlay(const QString &objectName);
    // Shows an overlay on every desktop and above the other windows, where the window manager
    // follows the request.
    static void showOverlay(QWidget *window);
    // Starts animating the window's opacity to `to` over `ms`; the animation deletes itself
    // when it stops.
    static QPropertyAnimation *fade(QWidget *window, double to, int ms);
    static void centreOnScreen(QWidget *window);
    // Takes the window back from the task bar when it was minimised, then shows and activates it.
    static void bringToFront(QWidget *window);
};
