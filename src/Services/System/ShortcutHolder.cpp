/*
 * Finds which of the program's actions owns a key combination. ranked lists the fixed shortcuts,
 * then the instructions. find and ahead walk that list, read each name's stored combination from
 * the shortcut facility, and compare it with sameCombination.
 */
#include "ShortcutHolder.h"

#include "Models/SettingsService.h"
#include "ShortcutName.h"
#include "platform/ShortcutKeys.h"

bool ShortcutHolder::sameCombination(const KeyboardShortcuts::Shortcut &a, const KeyboardShortcuts::Shortcut &b)
{
    // Only these four modifier bits count. Any other bit is masked off on both sides before
    // comparing, so two stored shortcuts that differ only there are the same combination.
    constexpr int grabbed = ShortcutKeys::Control | ShortcutKeys::Option | ShortcutKeys::Shift | ShortcutKeys::Command;
    return a.carbonKeyCode == b.carbonKeyCode && (a.carbonModifiers & grabbed) == (b.carbonModifiers & grabbed);
}

QList<ShortcutHolder> ShortcutHolder::ranked(const QList<CustomInstruction> &instructions)
{
    // the titles of the settings window's group headings
    QList<ShortcutHolder> holders{
        {ShortcutName::toggleRecording().rawValue, tr("Recording Start/Stop"), false},
        {ShortcutName::aiCommand().rawValue, tr("AI Command"), false},
        {ShortcutName::cancelRecording().rawValue, tr("Recording Cancel"), false},
    };
    for (const CustomInstruction &instruction : instructions)
        holders.append({instruction.shortcutName(), instruction.name, true});
    return holders;
}

std::optional<ShortcutHolder> ShortcutHolder::find(const KeyboardShortcuts::Shortcut &shortcut, const QString &except)
{
    const auto *facility = KeyboardShortcuts::instance();
    if (!facility)
        return std::nullopt;
    // Goes through the actions in rank order and returns the first match. When several actions
    // hold the combination, the highest-ranked one is reported.
    for (const ShortcutHolder &holder : ranked(SettingsService().customInstructions())) {
        if (holder.name == except)
            continue;
        const auto stored = facility->shortcut(holder.name);
        if (stored && sameCombination(*stored, shortcut))
            return holder;
    }
    return std::nullopt;
}

std::optional<ShortcutHolder> ShortcutHolder::ahead(const QString &name, const QList<CustomInstruction> &instructions)
{
    const auto *facility = KeyboardShortcuts::instance();
    const auto shortcut = facility ? facility->shortcut(name) : std::nullopt;
    if (!shortcut)
        return std::nullopt;
    for (const ShortcutHolder &holder : ranked(instructions)) {
        // Stops at the name itself, so only actions ranked before it are compared. A name missing
        // from the ranking is compared with every action. For example, an instruction stored with
        // Esc gets Recording Cancel back, because Recording Cancel ranks third and holds Esc by
        // default.
        if (holder.name == name)
            break;
        const auto stored = facility->shortcut(holder.name);
        if (stored && sameCombination(*stored, *shortcut))
            return holder;
    }
    return std::nullopt;
}

std::optional<ShortcutHolder> ShortcutHolder::ahead(const QString &name)
{
    return ahead(name, SettingsService().customInstructions());
}

QString ShortcutHolder::usedText(const KeyboardShortcuts::Shortcut &shortcut) const
{
    const QString keys = KeyboardShortcuts::displayText(shortcut);
    return isCustomInstruction ? tr("%1 is already used by the custom instruction \"%2\".").arg(keys, title)
                               : tr("%1 is already used by \"%2\".").arg(keys, title);
}
