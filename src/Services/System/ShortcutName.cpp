#include "ShortcutName.h"

#include "platform/ShortcutKeys.h"

ShortcutName::ShortcutName(QString name, std::optional<KeyboardShortcuts::Shortcut> shortcut)
    : rawValue(std::move(name)), defaultShortcut(shortcut)
{
    if (auto *facility = KeyboardShortcuts::instance())
        facility->declare(rawValue, defaultShortcut);
}

const ShortcutName &ShortcutName::toggleRecording()
{
    static const ShortcutName name(QStringLiteral("toggleRecording"),
                                   KeyboardShortcuts::Shortcut{49, ShortcutKeys::Option});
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
                                   KeyboardShortcuts::Shortcut{49, ShortcutKeys::Control | ShortcutKeys::Shift});
    return name;
}

ShortcutName ShortcutName::customInstruction(const QString &instructionId)
{
    return ShortcutName(QStringLiteral("customInstruction_") + instructionId, std::nullopt);
}
