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

    // Keymap changes and keys the way another device or a keyboard tool makes them: over an X
    // connection of its own, so that the server may take them between this program's own
    // requests (over this program's connection, press() never comes in between).
    // Puts the keysyms on the keycodes from `first` on (NoSymbol empties one) and returns once
    // this program has read the change; false when that fails.
    static bool remap(quint32 first, const QList<quint32> &keysyms);
    // The same without waiting, and `pressMs` later presses the keys (as this program's keymap
    // has them) at once and releases them 20 ms later in reverse order.
    static void remapThenPress(quint32 first, const QList<quint32> &keysyms, const QList<quint32> &keys,
                               unsigned long pressMs);
    // Moves a modifier key (its keysym as this program's keymap has it) to another modifier (its
    // index in the X modifier map: 0 Shift, 1 Lock, 2 Control, 3 Mod1 ... 7 Mod5), as xmodmap
    // does, and returns once this program has read the change. Answers the index the key had
    // before, or -1 when the change failed.
    static int moveModifier(quint32 keysym, int index);
    // A keycode no test needs, counted from the top of the keymap: a spare key for remap().
    static quint32 spareKeycode(int fromTop = 0);
};
