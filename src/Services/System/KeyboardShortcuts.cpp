/*
 * Keeps named shortcut combinations in the settings file, with an in-memory default per name. Each
 * name that has actions and a usable combination becomes an X key grab. onKeyUp, setShortcut and
 * setPaused go through updateGrab, which releases any old grab, grabs again and records the
 * keyboard's answer as the name's availability. Later keyboard signals update that availability
 * or, on key release, run the name's actions. One instance per process lives as a child of the
 * application.
 */
#include "KeyboardShortcuts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "Models/Log.h"
#include "Models/SettingsService.h"
#include "platform/PlatformLog.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Keyboard.h"

namespace {
// A weak pointer: it reads null again once the application deletes the facility.
QPointer<KeyboardShortcuts> s_instance;
} // namespace

KeyboardShortcuts *KeyboardShortcuts::instance()
{
    // Before an application exists this returns null.
    if (!s_instance && QCoreApplication::instance())
        s_instance = new KeyboardShortcuts(QCoreApplication::instance());
    return s_instance;
}

KeyboardShortcuts::KeyboardShortcuts(QObject *parent) : QObject(parent)
{
    if (auto *keyboard = X11Keyboard::instance()) {
        connect(keyboard, &X11Keyboard::grabReleased, this, &KeyboardShortcuts::onGrabReleased);
        // The keyboard keeps each grab on its key through keymap changes; it tells only of a key
        // that left the keymap or came into it, and of a refusal.
        connect(keyboard, &X11Keyboard::grabStateChanged, this, [this](int id) {
            for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
                if (it->grabId == id) {
                    const QString name = it.key();
                    // Only the availability and the log line change; the grab itself stays as the
                    // keyboard kept it.
                    reportGrab(name);
                    return;
                }
            }
        });
    }
}

QString KeyboardShortcuts::settingsKey(const QString &name)
{
    // E.g. the name "abc" is stored under "KeyboardShortcuts_abc".
    return QStringLiteral("KeyboardShortcuts_") + name;
}

QByteArray KeyboardShortcuts::encode(const Shortcut &shortcut)
{
    // Compact JSON such as {"carbonKeyCode":1,"carbonModifiers":2}; decode reads it back.
    QJsonObject o;
    o.insert(QStringLiteral("carbonKeyCode"), shortcut.carbonKeyCode);
    o.insert(QStringLiteral("carbonModifiers"), shortcut.carbonModifiers);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<KeyboardShortcuts::Shortcut> KeyboardShortcuts::decode(const QVariant &stored)
{
    // a cleared name holds false (the INI file gives it back as the text "false")
    if (!stored.isValid() || stored.typeId() == QMetaType::Bool)
        return std::nullopt;
    // Any stored value is read as text. The text "false" fails the object check below, and so does
    // anything that is not a JSON object.
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue code = o.value(QStringLiteral("carbonKeyCode"));
    const QJsonValue mods = o.value(QStringLiteral("carbonModifiers"));
    // Both numbers must be present and numeric, or the stored value counts as no combination.
    if (!code.isDouble() || !mods.isDouble())
        return std::nullopt;
    return Shortcut{code.toInt(), mods.toInt()};
}

void KeyboardShortcuts::declare(const QString &name, std::optional<Shortcut> defaultShortcut)
{
    m_defaults.insert(name, defaultShortcut);
    SettingsService settings;
    // A stored value, even the cleared mark, is never overwritten, so the user's choice survives a
    // restart.
    if (defaultShortcut && !settings.contains(settingsKey(name)))
        settings.setValue(settingsKey(name), QString::fromUtf8(encode(*defaultShortcut)));
}

std::optional<KeyboardShortcuts::Shortcut> KeyboardShortcuts::shortcut(const QString &name) const
{
    const SettingsService settings;
    // A name never stored falls back to the in-memory default; an undeclared name gives none.
    if (!settings.contains(settingsKey(name)))
        return m_defaults.value(name, std::nullopt);
    return decode(settings.value(settingsKey(name)));
}

QString KeyboardShortcuts::setShortcut(const QString &name, std::optional<Shortcut> shortcut)
{
    QString error;
    {
        // a combination the file does not take stays in force: the settings store keeps it
        // until a later write lands
        SettingsService::WriteGroup group;
        SettingsService settings;
        const QString key = settingsKey(name);
        if (shortcut)
            settings.setValue(key, QString::fromUtf8(encode(*shortcut)));
        else if (m_defaults.value(name))
            settings.setValue(key, false);
        else
            settings.remove(key);
        if (!group.commit())
            error = group.error();
    }
    // Only names with an entry are regrabbed; the check keeps operator[] in updateGrab from
    // creating an entry for a name with no actions.
    if (m_entries.contains(name))
        updateGrab(name);
    emit shortcutChanged(name);
    return error;
}

void KeyboardShortcuts::onKeyUp(const QString &name, std::function<void()> action)
{
    // Actions accumulate: another onKeyUp for the same name adds to the list, and every action
    // runs on release.
    m_entries[name].actions.append(std::move(action));
    updateGrab(name);
}

void KeyboardShortcuts::removeActions(const QString &name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    if (it->grabId)
        if (auto *keyboard = X11Keyboard::instance())
            keyboard->ungrab(it->grabId);
    // availabilityChanged fires only if the name had reported something other than inactive;
    // erasing the entry makes it read as inactive.
    const bool wasInactive = it->availability == Availability::inactive;
    m_entries.erase(it);
    if (!wasInactive)
        emit availabilityChanged(name);
}

bool KeyboardShortcuts::isGrabbed(const QString &name) const
{
    // value() gives a default Entry for an unknown name, with grabId 0, so the answer is false.
    const Entry entry = m_entries.value(name);
    return entry.grabId != 0 && entry.availability == Availability::grabbed;
}

KeyboardShortcuts::Availability KeyboardShortcuts::availability(const QString &name) const
{
    // Unknown names read as inactive.
    return m_entries.value(name).availability;
}

QString KeyboardShortcuts::unavailableReason(Availability availability)
{
    switch (availability) {
    case Availability::takenByOtherClient:
        return tr("in use by another application");
    case Availability::keyNotInKeymap:
        return tr("key not on the current keyboard layout");
    case Availability::inactive:
    case Availability::grabbed:
        break;
    }
    return {};
}

void KeyboardShortcuts::setAvailability(const QString &name, Availability availability)
{
    Entry &entry = m_entries[name];
    // Emits only on change, so regrabbing with the same answer stays quiet.
    if (entry.availability == availability)
        return;
    entry.availability = availability;
    emit availabilityChanged(name);
}

void KeyboardShortcuts::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // Every entry is regrabbed or released. While paused, updateGrab releases the grab and returns
    // before touching availability.
    for (auto it = m_entries.keyBegin(); it != m_entries.keyEnd(); ++it)
        updateGrab(*it);
}

void KeyboardShortcuts::updateGrab(const QString &name)
{
    Entry &entry = m_entries[name];
    auto *keyboard = X11Keyboard::instance();
    if (!keyboard)
        return;
    // The old grab goes first, so a changed combination never leaves the previous key grabbed.
    if (entry.grabId) {
        keyboard->ungrab(entry.grabId);
        entry.grabId = 0;
    }
    // while a recorder records, the last answer stands: the pause is not a refusal
    if (m_paused)
        return;
    const auto combination = shortcut(name);
    // Zero means no combination or a key code ShortcutKeys cannot map; either way the name becomes
    // inactive instead of grabbed.
    const quint32 keysym = combination ? ShortcutKeys::keysym(combination->carbonKeyCode) : 0;
    if (entry.actions.isEmpty() || !keysym) {
        setAvailability(name, Availability::inactive);
        return;
    }
    entry.grabId = keyboard->grab(keysym, ShortcutKeys::grabModifiers(combination->carbonModifiers));
    reportGrab(name);
}

void KeyboardShortcuts::reportGrab(const QString &name)
{
    // Reached from updateGrab after it found the keyboard, and from the keyboard's own signal.
    const auto state = X11Keyboard::instance()->grabState(m_entries.value(name).grabId);
    if (state == X11Keyboard::GrabState::held) {
        setAvailability(name, Availability::grabbed);
        return;
    }
    const auto combination = shortcut(name);
    const QString keys = combination ? displayText(*combination) : QString();
    // Any state other than held or refused is taken as the key missing from the keymap.
    if (state == X11Keyboard::GrabState::refused) {
        qCWarning(lcX11).noquote() << QStringLiteral("ショートカット「%1」(%2) を登録できません（別のアプリケーションが使用中）").arg(name, keys);
        setAvailability(name, Availability::takenByOtherClient);
    } else {
        qCWarning(lcX11).noquote() << QStringLiteral("ショートカット「%1」(%2) のキーが現在のキー配列にありません").arg(name, keys);
        setAvailability(name, Availability::keyNotInKeymap);
    }
}

void KeyboardShortcuts::onGrabReleased(int id)
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->grabId != id)
            continue;
        const auto actions = it->actions; // an action may change the registrations
        for (const auto &action : actions)
            action();
        // Returns at once because the actions may have changed m_entries, which leaves the
        // iterator unusable.
        return;
    }
}

QString KeyboardShortcuts::displayText(const Shortcut &shortcut)
{
    return ShortcutKeys::displayText(shortcut.carbonKeyCode, shortcut.carbonModifiers);
}
