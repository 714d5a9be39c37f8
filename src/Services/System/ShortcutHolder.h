#pragma once
#include <QCoreApplication>
#include <QString>
#include <optional>

#include "Services/System/KeyboardShortcuts.h"

// Which of this program's own actions holds a key combination, so that one combination runs one
// action. The actions are the three fixed shortcuts and every stored custom instruction. A stored
// combination counts whether or not its action is switched on (the switch of its group, or an
// instruction's "Enabled"): switching it on again must not make one press run two actions. A
// name that no stored instruction carries (a deleted instruction, a new one not saved yet) runs
// nothing and holds nothing.
class ShortcutHolder
{
    Q_DECLARE_TR_FUNCTIONS(ShortcutHolder)
public:
    QString name;  // the shortcut name that holds the combination
    QString title; // the action as the settings window names it, or the instruction's name
    bool isCustomInstruction = false;

    // The action, other than the one named `except`, whose stored combination is the same
    // combination as `shortcut`; none when no other action holds it.
    static std::optional<ShortcutHolder> find(const KeyboardShortcuts::Shortcut &shortcut, const QString &except);
    // Two stored combinations are the same when their key code and their Ctrl, Alt, Shift and
    // Super agree: the key code names one key whatever the layout prints on it, and these four
    // are what the key grab holds. Fn has no X modifier of its own, so it plays no part.
    static bool sameCombination(const KeyboardShortcuts::Shortcut &a, const KeyboardShortcuts::Shortcut &b);
};
