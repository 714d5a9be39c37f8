#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QObject>
#include <functional>

#include "FnKeyMonitor.h"
#include "Models/CustomInstruction.h"
#include "RightOptionMonitor.h"
#include "ShortcutName.h"

// Every global trigger of the program: the recording toggle and cancel shortcuts, the AI-command
// shortcut, one shortcut per enabled custom instruction, and the right-Alt and Fn key monitors.
// Each trigger reaches its callback in a later turn of the main loop, after a log line.
// The cancel shortcut holds its key only while it is armed (something runs that it can cancel):
// a key alone, Escape by default, would otherwise be taken from every application.
class GlobalHotkeyService : public QObject
{
    Q_OBJECT
public:
    GlobalHotkeyService();
    ~GlobalHotkeyService() override;

    std::function<void()> onToggleRecording;
    std::function<void()> onCancelRecording;
    std::function<void()> onAiCommandToggle;
    std::function<void(HoldKeyAction)> onHoldKeyAction;
    std::function<void(const QString &)> onCustomInstructionTriggered;

    bool isEnabled() const { return m_isEnabled; }
    bool isAiCommandEnabled() const { return m_isAiCommandEnabled; }
    bool isRightOptionEnabled() const { return m_isRightOptionEnabled; }
    bool isFnKeyEnabled() const { return m_isFnKeyEnabled; }
    RightOptionMonitor *rightOptionMonitor() { return &m_rightOptionMonitor; }
    FnKeyMonitor *fnKeyMonitor() { return &m_fnKeyMonitor; }
    const QList<ShortcutName> &customInstructionNames() const { return m_customInstructionNames; }

    void enable();
    void disable();
    // While armed and enabled, the cancel shortcut is registered.
    void setCancelArmed(bool armed);
    void enableAiCommand();
    void disableAiCommand();
    void registerCustomInstructions(const QList<CustomInstruction> &instructions);
    void unregisterCustomInstructions();
    void enableRightOptionMonitor();
    void disableRightOptionMonitor();
    void setRightOptionMode(RightOptionMode mode);
    void enableFnKeyMonitor();
    void disableFnKeyMonitor();
    void setFnKeyMode(FnKeyMode mode);

    // The active triggers for the menu-bar window: "Ctrl+Alt+Space / 右Alt / Fnキー", or "未設定".
    // A recording shortcut the system refused shows as "Ctrl+Alt+Space (unavailable)": short
    // enough for the badge; the status notice gives the reason.
    QString hotkeyDisplayString() const;
    // Each shortcut of an enabled group that the system refused: "Ctrl+Alt+Space (unavailable: in
    // use by another application)". The cancel key, grabbed only during a session, is tried
    // for a moment when none runs.
    QStringList unavailableShortcuts() const;

signals:
    // A combination was recorded or cleared, or one became available or unavailable (a keymap
    // change, another program's grab): hotkeyDisplayString() may answer otherwise.
    void shortcutsChanged();

private:
    // An action for the facility or a monitor: it holds the service weakly and, in a new
    // main-loop turn, writes its log line and makes its call.
    std::function<void()> deferred(QString logLine, std::function<void(GlobalHotkeyService &)> call);
    std::function<void(HoldKeyAction)> deferredHold(QString logPrefix);
    void updateCancelShortcut();
    // Hands each wanted name's action to the facility, unless an action ranked ahead of it holds
    // the same combination (ShortcutHolder): one press runs one action whatever the settings
    // file holds. A name left out is logged with its holder, and comes back as soon as that
    // holder's combination changes.
    void settle();

    RightOptionMonitor m_rightOptionMonitor;
    FnKeyMonitor m_fnKeyMonitor;
    bool m_isEnabled = false;
    bool m_isCancelArmed = false;
    bool m_isAiCommandEnabled = false;
    bool m_isRightOptionEnabled = false;
    bool m_isFnKeyEnabled = false;
    QList<ShortcutName> m_customInstructionNames;
    // the names whose action this service wants registered, the ones handed to the facility,
    // and the ones left to another holder (by that holder's name)
    QHash<QString, std::function<void()>> m_wanted;
    QSet<QString> m_held;
    QHash<QString, QString> m_leftOut;
    // the instructions of the last registration, all of them: their order ranks their shortcuts
    QList<CustomInstruction> m_instructions;
};
