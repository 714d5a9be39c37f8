#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The global keyboard-shortcut facility: named shortcuts with an optional default, their stored
// combinations in the settings file (through the settings store, so a write that does not land
// is told), key-release actions per name (a name with actions and a stored combination holds an
// X grab), and the text that shows a combination.
class KeyboardShortcuts : public QObject
{
    Q_OBJECT
public:
    // Whether a name's combination holds its system-wide grab.
    enum class Availability {
        inactive,          // no action, no combination, or grabs paused
        grabbed,
        takenByOtherClient, // the X server refused: another program holds it
        keyNotInKeymap,     // the current keyboard layout has no such key
    };

    struct Shortcut
    {
        int carbonKeyCode = 0;
        int carbonModifiers = 0;
        bool operator==(const Shortcut &) const = default;
    };

    // The facility of this process (needs a QCoreApplication).
    static KeyboardShortcuts *instance();

    // Makes a name known with its default; the default is stored when nothing is stored yet.
    // It holds in memory as well, so an unwritable settings file still leaves the default in force.
    void declare(const QString &name, std::optional<Shortcut> defaultShortcut);
    // The stored combination, the declared default when nothing is stored, or none (cleared).
    std::optional<Shortcut> shortcut(const QString &name) const;
    // Stores a combination, or clears it (a name with a default keeps a "cleared" mark so the
    // default does not come back). A name with actions answers to the new combination at once.
    // The combination is in force at once also when the settings file does not take it: the
    // settings store keeps it and writes it with its next write (SettingsService::pendingKeys).
    // Answers why the file did not take it ("設定を保存できません: ..."), or nothing.
    QString setShortcut(const QString &name, std::optional<Shortcut> shortcut);

    void onKeyUp(const QString &name, std::function<void()> action);
    // Removes every action of the name and releases its grab.
    void removeActions(const QString &name);
    // Whether the name's combination is currently grabbed (false after a refusal).
    bool isGrabbed(const QString &name) const;
    Availability availability(const QString &name) const;
    // Why a combination cannot be used, for the user ("in use by another application"); empty
    // unless the availability is a refusal.
    static QString unavailableReason(Availability availability);
    // While paused (a recorder is recording) no combination is grabbed.
    void setPaused(bool paused);

    static QString displayText(const Shortcut &shortcut);
    static QString settingsKey(const QString &name);
    static QByteArray encode(const Shortcut &shortcut);
    static std::optional<Shortcut> decode(const QVariant &stored);

signals:
    void shortcutChanged(const QString &name);
    void availabilityChanged(const QString &name);

private:
    explicit KeyboardShortcuts(QObject *parent);
    void updateGrab(const QString &name);
    // The availability, and a log line for a combination that cannot be used, from the
    // keyboard's answer for the name's grab.
    void reportGrab(const QString &name);
    void onGrabReleased(int id);
    void setAvailability(const QString &name, Availability availability);

    struct Entry
    {
        QList<std::function<void()>> actions;
        int grabId = 0;
        Availability availability = Availability::inactive;
    };
    QHash<QString, Entry> m_entries;
    QHash<QString, std::optional<Shortcut>> m_defaults;
    bool m_paused = false;
};
