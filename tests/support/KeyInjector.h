#pragma once
#include <QList>
#include <QString>

// Key presses the way a keyboard makes them: XTest events on the X server, spaced by the server.
class KeyInjector
{
public:
    // Presses the keysyms in order and releases them in reverse; the first release comes holdMs
    // after the last press, every other event 20 ms after the one before.
    static void press(const QList<quint32> &keysyms, unsigned long holdMs = 20);
    // The keycode of an XKB key name in the current keymap ("RALT": the right Alt key, whatever
    // the layout makes it type); 0 when the keymap has no such key.
    static quint32 keycodeNamed(const char *name);
    // Sets the display's layouts (setxkbmap, "us" or "us,de"), starting in the first one, with
    // one layout option or none ("lv3:caps_switch"). Where there are several layouts, Caps Lock
    // switches between them, as a user sets it up, and is pressed `switches` times. Returns once
    // this program has read everything the X server told it about the change; false when any of
    // it fails.
    static bool useLayout(const QString &layouts, int switches = 0, const QString &option = {});
};
