#pragma once
#include <QList>

// Key presses the way a keyboard makes them: XTest events on the X server, spaced by the server.
class KeyInjector
{
public:
    // Presses the keysyms in order and releases them in reverse; the first release comes holdMs
    // after the last press, every other event 20 ms after the one before.
    static void press(const QList<quint32> &keysyms, unsigned long holdMs = 20);
};
