#pragma once
#include <QString>

// Terminal emulators need other keys than ordinary windows: Ctrl+V reaches the program running
// inside as a control byte, and Ctrl+C interrupts it. A window belongs to a known terminal when
// its WM_CLASS (instance or class) or the executable of its process is on the list, compared
// without regard to case. A program that is not on the list but holds a pseudo-terminal master
// open runs programs on a terminal: an unlisted terminal, or an editor with a terminal panel
// (Geany, Kate), where Ctrl+Shift+V is an editor command. It gets Shift+Insert, which pastes in
// terminals (PRIMARY) and in editors (CLIPBOARD) alike, with the text in both.
class TerminalEmulators
{
public:
    enum class PasteKeys {
        ctrlV,       // not a terminal
        ctrlShiftV,  // listed VTE terminals, Konsole, kitty, foot and most others
        shiftInsert, // xterm and rxvt, which paste PRIMARY with it out of the box, and unlisted
                     // programs that run a terminal: the text goes into PRIMARY too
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
