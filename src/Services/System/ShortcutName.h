#pragma once
#include <QString>
#include <optional>

#include "Services/System/KeyboardShortcuts.h"

// A named global shortcut with its optional default combination. The three fixed names store
// their default on first use when nothing is stored yet; a custom instruction's name has none.
class ShortcutName
{
public:
    QString rawValue;
    std::optional<KeyboardShortcuts::Shortcut> defaultShortcut;

    static const ShortcutName &toggleRecording(); // Ctrl+Alt+Space
    static const ShortcutName &cancelRecording(); // Esc
    static const ShortcutName &aiCommand();       // Ctrl+Alt+Shift+Space
    // "customInstruction_" followed by the instruction's id.
    static ShortcutName customInstruction(const QString &instructionId);

private:
    ShortcutName(QString name, std::optional<KeyboardShortcuts::Shortcut> defaultShortcut);
};
