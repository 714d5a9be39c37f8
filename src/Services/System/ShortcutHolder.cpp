#include "ShortcutHolder.h"

#include "Models/SettingsService.h"
#include "ShortcutName.h"
#include "platform/ShortcutKeys.h"

bool ShortcutHolder::sameCombination(const KeyboardShortcuts::Shortcut &a, const KeyboardShortcuts::Shortcut &b)
{
    constexpr int grabbed = ShortcutKeys::Control | ShortcutKeys::Option | ShortcutKeys::Shift | ShortcutKeys::Command;
    return a.carbonKeyCode == b.carbonKeyCode && (a.carbonModifiers & grabbed) == (b.carbonModifiers & grabbed);
}

std::optional<ShortcutHolder> ShortcutHolder::find(const KeyboardShortcuts::Shortcut &shortcut, const QString &except)
{
    const auto *facility = KeyboardShortcuts::instance();
    if (!facility)
        return std::nullopt;
    const auto holds = [&](const QString &name) {
        if (name == except)
            return false;
        const auto stored = facility->shortcut(name);
        return stored && sameCombination(*stored, shortcut);
    };
    // the titles of the settings window's group headings
    const std::pair<const ShortcutName &, QString> fixed[] = {
        {ShortcutName::toggleRecording(), tr("Recording Start/Stop")},
        {ShortcutName::aiCommand(), tr("AI Command")},
        {ShortcutName::cancelRecording(), tr("Recording Cancel")},
    };
    for (const auto &[name, title] : fixed) {
        if (holds(name.rawValue))
            return ShortcutHolder{name.rawValue, title, false};
    }
    for (const CustomInstruction &instruction : SettingsService().customInstructions()) {
        if (holds(instruction.shortcutName()))
            return ShortcutHolder{instruction.shortcutName(), instruction.name, true};
    }
    return std::nullopt;
}
