#pragma once
#include <QString>

#include "X11Keyboard.h"

// The one table between the stored shortcut numbering (virtual key codes and the modifier mask
// Command 256, Shift 512, Option 2048, Control 4096) and X keysyms, grab modifiers and the names
// shown to the user. Command has no key of its own on Linux and stands for Super; Option is Alt.
class ShortcutKeys
{
public:
    static constexpr int Command = 0x100;
    static constexpr int Shift = 0x200;
    static constexpr int Option = 0x800;
    static constexpr int Control = 0x1000;
    static constexpr int Function = 0x20000;

    // 0 when the key code is not in the table.
    static quint32 keysym(int carbonKeyCode);
    // -1 when the keysym has no stored key code.
    static int carbonKeyCode(quint32 keysym);
    static X11Keyboard::GrabModifiers grabModifiers(int carbonModifiers);
    // "Ctrl+Alt+Shift+Super+Space"; an unknown key code shows as its number.
    static QString displayText(int carbonKeyCode, int carbonModifiers);
};
