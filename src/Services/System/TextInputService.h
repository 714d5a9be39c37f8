#pragma once
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QString>
#include "platform/Clipboard.h"
#include <chrono>
#include <functional>
#include <optional>

#include "PasteOutcome.h"
#include "TerminalEmulators.h"

// Moves text between Tellwick and the window in front through the clipboard and synthetic key
// presses (XTest), after the user has let go of every modifier key. Pastes with the keys the
// target window understands (Ctrl+V; Ctrl+Shift+V in listed terminals; Shift+Insert with the
// text in PRIMARY too in xterm, rxvt and other programs that run a terminal, such as editors
// with a terminal panel), and counts a paste only when the target window's own program fetched
// the text. Reads the selection with Ctrl+C, except where Ctrl+C interrupts: there the selection
// is PRIMARY. Only a selection of the target's own program is read. What the clipboard held
// before comes back — every format of it — unless the user has copied something new meanwhile.
class TextInputService
{
public:
    static constexpr std::chrono::milliseconds modifierReleaseTimeout{3000};
    static constexpr std::chrono::milliseconds modifierCheckInterval{50};
    static constexpr std::chrono::milliseconds clipboardDelay{100};
    static constexpr std::chrono::milliseconds afterPasteDelay{200};
    // How long a target gets to fetch the text after the key press before the paste counts as
    // not taken (restoring earlier would paste the old content, or nothing).
    static constexpr std::chrono::milliseconds longestPasteFetch{2000};
    // How long the remembered window gets to become the active one before the key press.
    static constexpr std::chrono::milliseconds activationWait{1000};
    static constexpr std::chrono::milliseconds captureInterval{200};
    static constexpr int captureAttempts = 5;
    static constexpr unsigned long keyHoldMs = 10;

    // Pastes into the active window; with a target window, only once that window is the active
    // one. When stillWanted answers false right before the key press, the clipboard is given
    // back and nothing is pasted; so too once the application is quitting.
    QCoro::Task<PasteOutcome> pasteText(QString text, quint64 targetWindow = 0,
                                        std::function<bool()> stillWanted = {});
    // The selected text of the window (0: the window in front), or none when nothing of its
    // own arrived.
    QCoro::Task<std::optional<QString>> grabSelectedText(quint64 targetWindow = 0);
    QCoro::Task<bool> copyToClipboard(QString text, bool alsoPrimary = false);
    // Puts back now what a paste or a selection capture under way took from the clipboard; the
    // operation itself then leaves the clipboard alone. For an application about to quit.
    void restorePendingClipboard();
    // For an application about to quit: lets a paste whose keys are out wait for the target's
    // fetch (at most the rest of its time), puts back what the clipboard held, and hands the
    // clipboard to a clipboard manager where one runs. A paste that has not pressed its keys
    // yet, or begins later, presses none.
    QCoro::Task<void> finishBeforeQuit();
    // True once no Shift, Control, Alt or Super key is down; false after the time-out.
    QCoro::Task<bool> waitForModifierRelease();
    // False when the key press could not be sent.
    bool sendPasteKeys(TerminalEmulators::PasteKeys keys);
    bool sendCommandC();

private:
    QCoro::Task<bool> waitUntilActive(quint64 window);
    bool sendShortcut(const QList<quint32> &modifiers, quint32 keysym, const char *name);
    void holdForRestore(const Clipboard::Snapshot &saved, Clipboard::Mode mode, bool onlyOverOurText);

    // What a paste or capture under way will put back: after a paste only over our own text,
    // so that a copy the user made meanwhile is kept.
    struct PendingRestore
    {
        Clipboard::Snapshot snapshot;
        Clipboard::Mode mode;
        bool onlyOverOurText;
    };
    QList<PendingRestore> m_pendingRestores;
    // Running while a paste's keys are out and the target has not fetched the text yet.
    QDeadlineTimer m_fetchWait;
    bool m_closing = false;
};
