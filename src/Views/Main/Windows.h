#pragma once
#include <QString>

class QPropertyAnimation;
class QWidget;

// Window chores the managers share: overlay panels that never take the focus, fades of the
// window opacity, and centring.
class Windows
{
public:
    // A frameless window on every desktop that never takes the keyboard focus nor activates the
    // application.
    static QWidget *overlay(const QString &objectName);
    // Shows an overlay, or brings it back to the front, above every other window, full-screen
    // ones included.
    static void showOverlay(QWidget *window);
    // Starts animating the window's opacity to `to` over `ms`; the animation deletes itself
    // when it stops.
    static QPropertyAnimation *fade(QWidget *window, double to, int ms);
    static void centreOnScreen(QWidget *window);
    // Takes the window back from the task bar when it was minimised, then shows and activates it.
    static void bringToFront(QWidget *window);
};
