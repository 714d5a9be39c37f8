#pragma once
#include <QString>

// Terminal emulators need other keys than ordinary windows: Ctrl+V reaches the program running
// inside as a control byte, and Ctrl+C interrupts it. A window belongs to a terminal when its
// WM_CLASS (instance or class) or the executable of its process is a known terminal, compared
// without regard to case, or — the general rule, for terminals nobody listed — when its process
// holds a pseudo-terminal master open: that is what running programs on a terminal means.
class TerminalEmulators
{
public:
    enum class PasteKeys {
        ctrlV,       // not a terminal
        ctrlShiftV,  // VTE terminals, Konsole, kitty, foot and most others
        shiftInsert, // xterm and rxvt: out of the box they paste PRIMARY with Shift+Insert
    };

    struct WindowFacts
    {
        QString wmInstance;
        QString wmClass;
        QString executable; // file name of the process's executable; "" when unknown
        bool holdsPtyMaster = false;
    };

    static PasteKeys pasteKeys(const WindowFacts &facts);
    // The same from what is known of the window: WM_CLASS and, through _NET_WM_PID, its process.
    static PasteKeys pasteKeysOf(quint64 window);
    // The keys a user presses to paste by hand in such a window, for messages.
    static QString keysName(PasteKeys keys);
    // Whether the process has /dev/ptmx open.
    static bool holdsPtyMaster(qint64 pid);
};
