/*
 * Translates stored shortcuts (virtual key codes plus a modifier mask) into X keysyms, grab
 * modifiers and display names, and turns a pressed keysym back into a stored key code. Every key
 * lookup scans the one constant table, so all directions agree on which keys exist.
 */
#include "ShortcutKeys.h"

#include <QStringList>

#include <X11/keysym.h>

namespace {
// One key of the table; codes are unique but not contiguous, so 10 and 52, for example, have no
// entry.
struct Key
{
    int code;
    quint32 keysym;
    const char *name;
};

// Virtual key codes of the stored form, with the X keysym of the same key on a US layout.
constexpr Key kKeys[] = {
    {0, XK_a, "A"}, {1, XK_s, "S"}, {2, XK_d, "D"}, {3, XK_f, "F"}, {4, XK_h, "H"},
    {5, XK_g, "G"}, {6, XK_z, "Z"}, {7, XK_x, "X"}, {8, XK_c, "C"}, {9, XK_v, "V"},
    {11, XK_b, "B"}, {12, XK_q, "Q"}, {13, XK_w, "W"}, {14, XK_e, "E"}, {15, XK_r, "R"},
    {16, XK_y, "Y"}, {17, XK_t, "T"}, {18, XK_1, "1"}, {19, XK_2, "2"}, {20, XK_3, "3"},
    {21, XK_4, "4"}, {22, XK_6, "6"}, {23, XK_5, "5"}, {24, XK_equal, "="}, {25, XK_9, "9"},
    {26, XK_7, "7"}, {27, XK_minus, "-"}, {28, XK_8, "8"}, {29, XK_0, "0"},
    {30, XK_bracketright, "]"}, {31, XK_o, "O"}, {32, XK_u, "U"}, {33, XK_bracketleft, "["},
    {34, XK_i, "I"}, {35, XK_p, "P"}, {36, XK_Return, "Return"}, {37, XK_l, "L"},
    {38, XK_j, "J"}, {39, XK_apostrophe, "'"}, {40, XK_k, "K"}, {41, XK_semicolon, ";"},
    {42, XK_backslash, "\\"}, {43, XK_comma, ","}, {44, XK_slash, "/"}, {45, XK_n, "N"},
    {46, XK_m, "M"}, {47, XK_period, "."}, {48, XK_Tab, "Tab"}, {49, XK_space, "Space"},
    {50, XK_grave, "`"}, {51, XK_BackSpace, "Backspace"}, {53, XK_Escape, "Esc"},
    {64, XK_F17, "F17"}, {65, XK_KP_Decimal, "Num ."}, {67, XK_KP_Multiply, "Num *"},
    {69, XK_KP_Add, "Num +"}, {71, XK_Clear, "Clear"}, {75, XK_KP_Divide, "Num /"},
    {76, XK_KP_Enter, "Enter"}, {78, XK_KP_Subtract, "Num -"}, {79, XK_F18, "F18"},
    {80, XK_F19, "F19"}, {81, XK_KP_Equal, "Num ="}, {82, XK_KP_0, "Num 0"},
    {83, XK_KP_1, "Num 1"}, {84, XK_KP_2, "Num 2"}, {85, XK_KP_3, "Num 3"},
    {86, XK_KP_4, "Num 4"}, {87, XK_KP_5, "Num 5"}, {88, XK_KP_6, "Num 6"},
    {89, XK_KP_7, "Num 7"}, {90, XK_F20, "F20"}, {91, XK_KP_8, "Num 8"}, {92, XK_KP_9, "Num 9"},
    {96, XK_F5, "F5"}, {97, XK_F6, "F6"}, {98, XK_F7, "F7"}, {99, XK_F3, "F3"},
    {100, XK_F8, "F8"}, {101, XK_F9, "F9"}, {103, XK_F11, "F11"}, {105, XK_F13, "F13"},
    {106, XK_F16, "F16"}, {107, XK_F14, "F14"}, {109, XK_F10, "F10"}, {111, XK_F12, "F12"},
    {113, XK_F15, "F15"}, {114, XK_Help, "Help"}, {115, XK_Home, "Home"},
    {116, XK_Page_Up, "PgUp"}, {117, XK_Delete, "Delete"}, {118, XK_F4, "F4"},
    {119, XK_End, "End"}, {120, XK_F2, "F2"}, {121, XK_Page_Down, "PgDn"}, {122, XK_F1, "F1"},
    {123, XK_Left, "Left"}, {124, XK_Right, "Right"}, {125, XK_Down, "Down"}, {126, XK_Up, "Up"},
};
} // namespace

quint32 ShortcutKeys::keysym(int carbonKeyCode)
{
    // Linear scan; the table is small and each code appears once.
    for (const Key &k : kKeys) {
        if (k.code == carbonKeyCode)
            return k.keysym;
    }
    // 0 marks a key code the table does not hold, such as 10.
    return 0;
}

int ShortcutKeys::carbonKeyCode(quint32 keysym)
{
    // the table holds lower-case letters; a shifted letter names the same key
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    // Shift+Tab arrives as ISO_Left_Tab, and the table only has Tab, so it is folded to Tab like a
    // shifted letter.
    if (keysym == XK_ISO_Left_Tab)
        keysym = XK_Tab;
    for (const Key &k : kKeys) {
        if (k.keysym == keysym)
            return k.code;
    }
    // -1 means the pressed key cannot be stored as a shortcut.
    return -1;
}

// Function has no grab modifier here and is dropped; only displayText shows it.
X11Keyboard::GrabModifiers ShortcutKeys::grabModifiers(int carbonModifiers)
{
    X11Keyboard::GrabModifiers m;
    if (carbonModifiers & Control)
        m |= X11Keyboard::Control;
    if (carbonModifiers & Option)
        m |= X11Keyboard::Alt;
    if (carbonModifiers & Shift)
        m |= X11Keyboard::Shift;
    if (carbonModifiers & Command)
        m |= X11Keyboard::Super;
    return m;
}

// Modifiers always come in the fixed order Ctrl, Alt, Shift, Super, Fn, before the key, whatever
// order the bits were set in.
QString ShortcutKeys::displayText(int carbonKeyCode, int carbonModifiers)
{
    QStringList parts;
    if (carbonModifiers & Control)
        parts << QStringLiteral("Ctrl");
    if (carbonModifiers & Option)
        parts << QStringLiteral("Alt");
    if (carbonModifiers & Shift)
        parts << QStringLiteral("Shift");
    if (carbonModifiers & Command)
        parts << QStringLiteral("Super");
    if (carbonModifiers & Function)
        parts << QStringLiteral("Fn");
    // Falls back to the number, so key code 10 with no modifiers shows as "10".
    QString key = QString::number(carbonKeyCode);
    for (const Key &k : kKeys) {
        if (k.code == carbonKeyCode)
            key = QString::fromLatin1(k.name);
    }
    // For example, key code 49 with Control|Shift (0x1200) gives "Ctrl+Shift+Space".
    parts << key;
    return parts.join(u'+');
}
