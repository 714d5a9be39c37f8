#pragma once
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <optional>

#include "Models/CustomInstruction.h"
#include "KeyboardShortcuts.h"

// Which of this program's own actions holds a key combination, so that one combination runs one
// action. The actions are the three fixed shortcuts and every stored custom instruction, ranked
// in that order: Recording Start/Stop, AI Command, Recording Cancel, then the instructions in
// stored order. A stored combination counts whether or not its action is switched on (the switch
// of its group, or an instruction's "Enabled"): switching it on again must not make one press run
// two actions, nor move a combination from one action to another. A name that no stored
// instruction carries (a deleted instruction, a new one not saved yet) runs nothing and holds
// nothing.
class ShortcutHolder
{
    Q_DECLARE_TR_FUNCTIONS(ShortcutHolder)
public:
    QString name;  // the shortcut name that holds the combination
    QString title; // the action as the settings window names it, or the instruction's name
    bool isCustomInstruction = false;

    // Every action in rank order, the instructions as given.
    static QList<ShortcutHolder> ranked(const QList<CustomInstruction> &instructions);
    // The action, other than the one named `except`, whose stored combination is the same
    // combination as `shortcut`; none when no other action holds it.
    static std::optional<ShortcutHolder> find(const KeyboardShortcuts::Shortcut &shortcut, const QString &except);
    // The action ranked before `name` whose stored combination is the same as the one of `name`:
    // it keeps the combination, and `name` is left without it. A name outside the ranking comes
    // last. None when `name` has no combination or nothing ahead holds it.
    static std::optional<ShortcutHolder> ahead(const QString &name, const QList<CustomInstruction> &instructions);
    // The same with the stored instructions.
    static std::optional<ShortcutHolder> ahead(const QString &name);
    // `name` is already used by "<title>": the text the settings window shows for it.
    QString usedText(const KeyboardShortcuts::Shortcut &shortcut) const;
    // Two stored combinations are the same when their key code and their Ctrl, Alt, Shift and
    // Super agree: the key code names one key whatever the layout prints on it, and these four
    // are what the key grab holds. Fn has no X modifier of its own, so it plays no part.
    static bool sameCombination(const KeyboardShortcuts::Shortcut &a, const KeyboardShortcuts::Shortcut &b);
};
