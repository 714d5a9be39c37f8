/*
 * Gathers the program's global triggers into one wanted set, m_wanted, which maps each shortcut
 * name to a deferred action. settle() brings the shortcut facility in line with that set. enable,
 * setCancelArmed, enableAiCommand, registerCustomInstructions and their opposites only edit
 * m_wanted and then settle. settle grabs each wanted name that no holder ahead claims, releases
 * names no longer wanted, and rebuilds the list of custom names actually held. The right-Alt and
 * Fn monitors sit outside this set but get the same kind of deferred callbacks. Every trigger hops
 * to a queued call on the service before it logs and runs its public callback.
 */
#include "GlobalHotkeyService.h"

#include <QPointer>
#include <QStringList>

#include "Models/Log.h"
#include "ShortcutHolder.h"

#include <algorithm>

namespace {
// Each use asks the singleton, which is made on the first call once a QCoreApplication exists.
KeyboardShortcuts *facility()
{
    return KeyboardShortcuts::instance();
}

// "Ctrl+Alt+Space (unavailable: in use by another application)", or nothing while the name is
// usable; without the reason, "Ctrl+Alt+Space (unavailable)".
std::optional<QString> refusal(const QString &name, bool withReason)
{
    // An empty reason means inactive or grabbed; that, or a name with no combination, gives no
    // refusal, so a cleared shortcut never reports one.
    const QString reason = KeyboardShortcuts::unavailableReason(facility()->availability(name));
    const auto shortcut = facility()->shortcut(name);
    if (reason.isEmpty() || !shortcut)
        return std::nullopt;
    const QString keys = KeyboardShortcuts::displayText(*shortcut);
    return withReason ? QStringLiteral("%1 (unavailable: %2)").arg(keys, reason)
                      : QStringLiteral("%1 (unavailable)").arg(keys);
}
} // namespace

GlobalHotkeyService::GlobalHotkeyService()
{
    // a combination recorded or cleared may free one that was left to a holder ahead, or take one
    if (auto *f = facility()) {
        // settle runs before the signal, so a freed combination is handed to the facility before
        // listeners read names or availability.
        connect(f, &KeyboardShortcuts::shortcutChanged, this, [this] {
            settle();
            emit shortcutsChanged();
        });
        // An availability change alters no ranking, so the signal is only forwarded.
        connect(f, &KeyboardShortcuts::availabilityChanged, this, &GlobalHotkeyService::shortcutsChanged);
    }
}

GlobalHotkeyService::~GlobalHotkeyService() = default;

// The outer lambda is what the facility or monitor stores. When the key fires it checks the weak
// pointer, then queues the inner lambda on the service. The callbacks therefore run in a later
// main-loop turn, outside the key handling and outside the facility's action loop. With the
// service as context object, Qt drops the queued call if the service is deleted first.
std::function<void()> GlobalHotkeyService::deferred(QString logLine, std::function<void(GlobalHotkeyService &)> call)
{
    return [self = QPointer(this), logLine = std::move(logLine), call = std::move(call)] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [s = self.data(), logLine, call] {
                qCInfo(lcHotkey).noquote() << logLine;
                call(*s);
            },
            Qt::QueuedConnection);
    };
}

// Builds a fresh deferred action for each event, so the log line names the action, e.g. the prefix
// followed by "start".
std::function<void(HoldKeyAction)> GlobalHotkeyService::deferredHold(QString logPrefix)
{
    return [this, logPrefix = std::move(logPrefix)](HoldKeyAction action) {
        deferred(logPrefix + holdKeyActionName(action), [action](GlobalHotkeyService &s) {
            if (s.onHoldKeyAction)
                s.onHoldKeyAction(action);
        })();
    };
}

// Only the toggle name is added here; updateCancelShortcut adds the cancel name if armed and calls
// settle, which makes the actual grabs.
void GlobalHotkeyService::enable()
{
    if (m_isEnabled)
        return;
    m_wanted.insert(ShortcutName::toggleRecording().rawValue,
                    deferred(QStringLiteral("ホットキー: 録音トグル"), [](GlobalHotkeyService &s) {
                        if (s.onToggleRecording)
                            s.onToggleRecording();
                    }));
    m_isEnabled = true;
    updateCancelShortcut();
    qCInfo(lcHotkey) << "グローバルホットキーを有効化しました";
}

void GlobalHotkeyService::disable()
{
    if (!m_isEnabled)
        return;
    // Removing the toggle also takes cancel out through updateCancelShortcut, because cancel needs
    // m_isEnabled as well; settle then releases both grabs.
    m_wanted.remove(ShortcutName::toggleRecording().rawValue);
    m_isEnabled = false;
    updateCancelShortcut();
    qCInfo(lcHotkey) << "グローバルホットキーを無効化しました";
}

void GlobalHotkeyService::setCancelArmed(bool armed)
{
    // Called as sessions start and end. Repeating a value is harmless: an existing cancel action
    // is kept, and settle changes only what differs.
    m_isCancelArmed = armed;
    updateCancelShortcut();
}

void GlobalHotkeyService::updateCancelShortcut()
{
    const QString &name = ShortcutName::cancelRecording().rawValue;
    if (m_isEnabled && m_isCancelArmed) {
        // An existing action is kept rather than replaced. settle hands a name to the facility
        // only while it is not yet held, so a replacement for a held name would never reach the
        // facility.
        if (!m_wanted.contains(name)) {
            m_wanted.insert(name, deferred(QStringLiteral("ホットキー: 録音キャンセル"), [](GlobalHotkeyService &s) {
                                if (s.onCancelRecording)
                                    s.onCancelRecording();
                            }));
        }
    } else {
        m_wanted.remove(name);
    }
    settle();
}

void GlobalHotkeyService::enableAiCommand()
{
    if (m_isAiCommandEnabled)
        return;
    // Like enable, this only adds the wanted name; settle decides whether a holder ahead keeps the
    // combination from it.
    m_wanted.insert(ShortcutName::aiCommand().rawValue, deferred(QStringLiteral("ホットキー: AIコマンド"), [](GlobalHotkeyService &s) {
                        if (s.onAiCommandToggle)
                            s.onAiCommandToggle();
                    }));
    m_isAiCommandEnabled = true;
    settle();
    qCInfo(lcHotkey) << "AIコマンドホットキーを有効化しました";
}

void GlobalHotkeyService::disableAiCommand()
{
    if (!m_isAiCommandEnabled)
        return;
    m_wanted.remove(ShortcutName::aiCommand().rawValue);
    m_isAiCommandEnabled = false;
    settle();
    qCInfo(lcHotkey) << "AIコマンドホットキーを無効化しました";
}

// unregister runs first and removes the previous instructions' names from m_wanted. It still ranks
// by the old list, which is replaced only after.
void GlobalHotkeyService::registerCustomInstructions(const QList<CustomInstruction> &instructions)
{
    unregisterCustomInstructions();
    // Every instruction is kept, enabled or not, because their order ranks shortcuts in settle;
    // only enabled ones with a combination become wanted.
    m_instructions = instructions;
    for (const CustomInstruction &instruction : instructions) {
        if (!instruction.isEnabled)
            continue;
        const QString name = instruction.shortcutName();
        // An instruction with no combination is not wanted, so it is neither handed to the
        // facility nor counted in m_customInstructionNames.
        if (!facility()->shortcut(name))
            continue;
        // the action keeps the instruction as registered: its name for the log, its id to report
        m_wanted.insert(name, deferred(QStringLiteral("ホットキー: カスタム指示 ") + instruction.name,
                                       [id = instruction.id](GlobalHotkeyService &s) {
                                           if (s.onCustomInstructionTriggered)
                                               s.onCustomInstructionTriggered(id);
                                       }));
    }
    settle();
    // Counts what settle actually held, so an instruction left to a holder ahead does not count.
    if (!m_customInstructionNames.isEmpty())
        qCInfo(lcHotkey, "カスタム指示ホットキーを有効化: %lld件", qlonglong(m_customInstructionNames.size()));
}

void GlobalHotkeyService::unregisterCustomInstructions()
{
    // Read before settle, which rebuilds the list and leaves it empty once these names are no
    // longer wanted.
    const qsizetype registered = m_customInstructionNames.size();
    // m_instructions itself stays; ranking keeps using it until the next registration replaces it.
    for (const CustomInstruction &instruction : std::as_const(m_instructions))
        m_wanted.remove(instruction.shortcutName());
    settle();
    if (registered)
        qCInfo(lcHotkey, "カスタム指示ホットキーを無効化: %lld件", qlonglong(registered));
}

void GlobalHotkeyService::settle()
{
    auto *f = facility();
    // ranked only supplies the left-out name's own title for the warning.
    const QList<ShortcutHolder> ranked = ShortcutHolder::ranked(m_instructions);
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        const QString &name = it.key();
        // A holder ahead wins. A name already held is released first, so one combination never
        // runs two actions.
        if (const auto holder = ShortcutHolder::ahead(name, m_instructions)) {
            if (m_held.remove(name))
                f->removeActions(name);
            // Warns once per holder. Seeing the same holder on a later settle is silent; a
            // different holder logs again.
            if (m_leftOut.value(name) == holder->name)
                continue;
            m_leftOut.insert(name, holder->name);
            const auto self = std::find_if(ranked.cbegin(), ranked.cend(), [&](const ShortcutHolder &h) { return h.name == name; });
            const auto keys = f->shortcut(name);
            qCWarning(lcHotkey).noquote() << QStringLiteral("ホットキー: %1 は「%2」が使っているため「%3」には割り当てません")
                                                 .arg(keys ? KeyboardShortcuts::displayText(*keys) : QString(), holder->title,
                                                      self != ranked.cend() ? self->title : name);
            continue;
        }
        // The name is free again. Dropping its mark means a later conflict is logged anew.
        m_leftOut.remove(name);
        // A held name keeps the action it was given; only newly wanted names are handed over.
        if (!m_held.contains(name)) {
            f->onKeyUp(name, *it);
            m_held.insert(name);
        }
    }
    // Iterates over a copy because the loop removes from m_held.
    for (const QString &name : QSet<QString>(m_held)) {
        if (!m_wanted.contains(name)) {
            f->removeActions(name);
            m_held.remove(name);
        }
    }
    // Marks for names no longer wanted are dropped, so wanting them again logs their conflict once
    // more.
    m_leftOut.removeIf([this](const auto &it) { return !m_wanted.contains(it.key()); });
    // Rebuilt in instruction order, one entry per held name; an instruction whose shortcut name is
    // already listed adds nothing.
    m_customInstructionNames.clear();
    QSet<QString> listed;
    for (const CustomInstruction &instruction : std::as_const(m_instructions)) {
        const QString name = instruction.shortcutName();
        if (m_held.contains(name) && !listed.contains(name)) {
            listed.insert(name);
            m_customInstructionNames.append(ShortcutName::customInstruction(instruction.id));
        }
    }
}

void GlobalHotkeyService::enableRightOptionMonitor()
{
    if (m_isRightOptionEnabled)
        return;
    // The tap and hold actions take the deferred path too, so onToggleRecording and
    // onHoldKeyAction serve the monitor and the shortcut alike.
    m_rightOptionMonitor.onRightOptionTapped =
        deferred(QStringLiteral("ホットキー: 右Alt録音トグル"), [](GlobalHotkeyService &s) {
            if (s.onToggleRecording)
                s.onToggleRecording();
        });
    m_rightOptionMonitor.onHoldKeyAction = deferredHold(QStringLiteral("ホットキー: 右Alt押し続けアクション: "));
    m_rightOptionMonitor.start();
    m_isRightOptionEnabled = true;
    qCInfo(lcHotkey) << "右Altキーモニターを有効化しました";
}

void GlobalHotkeyService::disableRightOptionMonitor()
{
    if (!m_isRightOptionEnabled)
        return;
    // stop resets the monitor's gesture state; actions already queued still run.
    m_rightOptionMonitor.stop();
    m_isRightOptionEnabled = false;
    qCInfo(lcHotkey) << "右Altキーモニターを無効化しました";
}

void GlobalHotkeyService::setRightOptionMode(RightOptionMode mode)
{
    // Applies whether or not the monitor runs, so the mode is set before the next enable; a change
    // resets any gesture in progress.
    m_rightOptionMonitor.setMode(mode);
    qCInfo(lcHotkey).noquote() << "右Altモードを変更:" << RightOptionMonitor::rawValue(mode);
}

void GlobalHotkeyService::enableFnKeyMonitor()
{
    if (m_isFnKeyEnabled)
        return;
    // Same wiring as the right-Alt monitor; the two monitors share onToggleRecording and
    // onHoldKeyAction.
    m_fnKeyMonitor.onFnKeyTapped = deferred(QStringLiteral("ホットキー: Fnキー録音トグル"), [](GlobalHotkeyService &s) {
        if (s.onToggleRecording)
            s.onToggleRecording();
    });
    m_fnKeyMonitor.onHoldKeyAction = deferredHold(QStringLiteral("ホットキー: Fnキー押し続けアクション: "));
    m_fnKeyMonitor.start();
    m_isFnKeyEnabled = true;
    qCInfo(lcHotkey) << "Fnキーモニターを有効化しました";
}

void GlobalHotkeyService::disableFnKeyMonitor()
{
    if (!m_isFnKeyEnabled)
        return;
    m_fnKeyMonitor.stop();
    m_isFnKeyEnabled = false;
    qCInfo(lcHotkey) << "Fnキーモニターを無効化しました";
}

void GlobalHotkeyService::setFnKeyMode(FnKeyMode mode)
{
    // Applies whether or not the Fn monitor runs; a change resets the monitor's state.
    m_fnKeyMonitor.setMode(mode);
    qCInfo(lcHotkey).noquote() << "Fnキーモードを変更:" << FnKeyMonitor::rawValue(mode);
}

QString GlobalHotkeyService::hotkeyDisplayString() const
{
    QStringList parts;
    // The recording combination shows only while enabled, and a refusal replaces its plain text.
    // If enabled with no combination and only Fn on, the result is "Fnキー".
    if (m_isEnabled) {
        const QString &name = ShortcutName::toggleRecording().rawValue;
        if (const auto refused = refusal(name, false))
            parts << *refused;
        else if (const auto shortcut = facility()->shortcut(name))
            parts << KeyboardShortcuts::displayText(*shortcut);
    }
    if (m_isRightOptionEnabled)
        parts << QStringLiteral("右Alt");
    if (m_isFnKeyEnabled)
        parts << QStringLiteral("Fnキー");
    return parts.isEmpty() ? QStringLiteral("未設定") : parts.join(QStringLiteral(" / "));
}

// Gathers the names that should hold a grab: the toggle while enabled, cancel when held, the AI
// command when held, and each held custom instruction. refusal then keeps only those the system
// refused.
QStringList GlobalHotkeyService::unavailableShortcuts() const
{
    QStringList names;
    QStringList refused;
    if (m_isEnabled) {
        names << ShortcutName::toggleRecording().rawValue;
        const QString &cancel = ShortcutName::cancelRecording().rawValue;
        if (m_held.contains(cancel)) {
            names << cancel;
        } else if (!ShortcutHolder::ahead(cancel, m_instructions)) {
            // Grabbed only during a session: tried for a moment, so that a key another program
            // holds (or the layout lacks) is told now rather than found dead in a session.
            facility()->onKeyUp(cancel, [] {});
            // Cancel's text goes straight into refused: once removeActions runs, its availability
            // is inactive again and the loop below would find nothing.
            if (const auto text = refusal(cancel, true))
                refused << *text;
            facility()->removeActions(cancel);
        }
    }
    // Counted only when held, so an AI command that is disabled or left to a holder ahead is not
    // reported.
    if (m_held.contains(ShortcutName::aiCommand().rawValue))
        names << ShortcutName::aiCommand().rawValue;
    for (const ShortcutName &name : m_customInstructionNames)
        names << name.rawValue;
    for (const QString &name : std::as_const(names)) {
        if (const auto text = refusal(name, true))
            refused << *text;
    }
    return refused;
}
