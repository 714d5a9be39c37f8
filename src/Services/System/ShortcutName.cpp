#include "ShortcutName.h"

#include "platform/ShortcutKeys.h"

ShortcutName::ShortcutName(QString name, std::optional<KeyboardShortcuts::Shortcut> shortcut)
    : rawValue(std::move(name)), defaultShortcut(shortcut)
{
    if (auto *facility = KeyboardShortcuts::instance())
        facility->declare(rawValue, defaultShortcut);
}

// Alt+Space opens the window menu under Mutter, xfwm4, Marco and Muffin and KRunner on Plasma;
// Ctrl+Space and Super+Space toggle input methods. No stock desktop binds Ctrl+Alt+Space or
// Ctrl+Alt+Shift+Space, so those are the defaults; a stored combination is kept as stored.
const ShortcutName &ShortcutName::toggleRecording()
{
    static const ShortcutName name(QStringLiteral("toggleRecording"),
                                   KeyboardShortcuts::Shortcut{49, ShortcutKeys::Control | ShortcutKeys::Option});
    return name;
}

const ShortcutName &ShortcutName::cancelRecording()
{
    static const ShortcutName name(QStringLiteral("cancelRecording"), KeyboardShortcuts::Shortcut{53, 0});
    return name;
}

const ShortcutName &ShortcutName::aiCommand()
{
    static const ShortcutName name(QStringLiteral("aiCommand"),
                                   KeyboardShortcuts::Shortcut{49, ShortcutKeys::Control | ShortcutKeys::Option
                                                                       | ShortcutKeys::Shift});
    return name;
}

ShortcutName ShortcutName::customInstruction(const QString &instructionId)
{
    return ShortcutName(QStringLiteral("customInstruction_") + instructionId, std::nullopt);
}
