#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include "platform/Clipboard.h"
#include <chrono>
#include <optional>

// Moves text between Tellwick and the window in front through the clipboard and synthetic key
// presses (XTest): pastes with Ctrl+V and reads the selection with Ctrl+C (Ctrl+Shift+V/C in
// terminal emulators), after the user has let go of every modifier key, and puts back what the
// clipboard held before — every format of it, not only its text.
class TextInputService
{
public:
    static constexpr std::chrono::milliseconds modifierReleaseTimeout{3000};
    static constexpr std::chrono::milliseconds modifierCheckInterval{50};
    static constexpr std::chrono::milliseconds clipboardDelay{100};
    static constexpr std::chrono::milliseconds afterPasteDelay{200};
    // A target slower than afterPasteDelay to fetch the text gets this long before the user's
    // clipboard comes back (restoring earlier would paste the old content, or nothing).
    static constexpr std::chrono::milliseconds longestPasteFetch{2000};
    static constexpr std::chrono::milliseconds captureInterval{200};
    static constexpr int captureAttempts = 5;
    static constexpr unsigned long keyHoldMs = 10;

    // True when Ctrl+V was sent (false: empty text, clipboard refused, no XTest).
    QCoro::Task<bool> pasteText(QString text);
    // The selected text of the window in front, or none when nothing arrived.
    QCoro::Task<std::optional<QString>> grabSelectedText();
    bool copyToClipboard(const QString &text);
    // Puts back now what a paste or a selection capture under way took from the clipboard; the
    // operation itself then leaves the clipboard alone. For an application about to quit.
    void restorePendingClipboard();
    // True once no Shift, Control, Alt or Super key is down; false after the time-out.
    QCoro::Task<bool> waitForModifierRelease();
    // False when the key press could not be sent.
    bool sendCommandV();
    bool sendCommandC();

    // Whether the active window belongs to a terminal emulator (by its WM_CLASS).
    static bool activeWindowIsTerminal();

private:
    bool sendShortcut(quint32 letterKeysym, const char *name);

    std::optional<Clipboard::Snapshot> m_pendingRestore;
};
