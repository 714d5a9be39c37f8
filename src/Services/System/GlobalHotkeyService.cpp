#include "GlobalHotkeyService.h"

#include <QPointer>
#include <QStringList>

#include "Models/Log.h"

namespace {
KeyboardShortcuts *facility()
{
    return KeyboardShortcuts::instance();
}
} // namespace

GlobalHotkeyService::GlobalHotkeyService() = default;

GlobalHotkeyService::~GlobalHotkeyService() = default;

void GlobalHotkeyService::later(std::function<void()> trigger)
{
    QMetaObject::invokeMethod(this, std::move(trigger), Qt::QueuedConnection);
}

void GlobalHotkeyService::enable()
{
    if (m_isEnabled)
        return;
    facility()->onKeyUp(ShortcutName::toggleRecording().rawValue, [self = QPointer(this)] {
        if (!self)
            return;
        self->later([s = self.data()] {
            qCInfo(lcHotkey) << "ホットキー: 録音トグル";
            if (s->onToggleRecording)
                s->onToggleRecording();
        });
    });
    facility()->onKeyUp(ShortcutName::cancelRecording().rawValue, [self = QPointer(this)] {
        if (!self)
            return;
        self->later([s = self.data()] {
            qCInfo(lcHotkey) << "ホットキー: 録音キャンセル";
            if (s->onCancelRecording)
                s->onCancelRecording();
        });
    });
    m_isEnabled = true;
    qCInfo(lcHotkey) << "グローバルホットキーを有効化しました";
}

void GlobalHotkeyService::disable()
{
    if (!m_isEnabled)
        return;
    facility()->removeActions(ShortcutName::toggleRecording().rawValue);
    facility()->removeActions(ShortcutName::cancelRecording().rawValue);
    m_isEnabled = false;
    qCInfo(lcHotkey) << "グローバルホットキーを無効化しました";
}

void GlobalHotkeyService::enableAiCommand()
{
    if (m_isAiCommandEnabled)
        return;
    facility()->onKeyUp(ShortcutName::aiCommand().rawValue, [self = QPointer(this)] {
        if (!self)
            return;
        self->later([s = self.data()] {
            qCInfo(lcHotkey) << "ホットキー: AIコマンド";
            if (s->onAiCommandToggle)
                s->onAiCommandToggle();
        });
    });
    m_isAiCommandEnabled = true;
    qCInfo(lcHotkey) << "AIコマンドホットキーを有効化しました";
}

void GlobalHotkeyService::disableAiCommand()
{
    if (!m_isAiCommandEnabled)
        return;
    facility()->removeActions(ShortcutName::aiCommand().rawValue);
    m_isAiCommandEnabled = false;
    qCInfo(lcHotkey) << "AIコマンドホットキーを無効化しました";
}

void GlobalHotkeyService::registerCustomInstructions(const QList<CustomInstruction> &instructions)
{
    unregisterCustomInstructions();
    for (const CustomInstruction &instruction : instructions) {
        if (!instruction.isEnabled)
            continue;
        const ShortcutName name = ShortcutName::customInstruction(instruction.id);
        if (!facility()->shortcut(name.rawValue))
            continue;
        facility()->onKeyUp(name.rawValue, [self = QPointer(this), instruction] {
            if (!self)
                return;
            self->later([s = self.data(), instruction] {
                qCInfo(lcHotkey).noquote() << "ホットキー: カスタム指示" << instruction.name;
                if (s->onCustomInstructionTriggered)
                    s->onCustomInstructionTriggered(instruction.id);
            });
        });
        m_customInstructionNames.append(name);
    }
    if (!m_customInstructionNames.isEmpty())
        qCInfo(lcHotkey, "カスタム指示ホットキーを有効化: %lld件", qlonglong(m_customInstructionNames.size()));
}

void GlobalHotkeyService::unregisterCustomInstructions()
{
    for (const ShortcutName &name : std::as_const(m_customInstructionNames))
        facility()->removeActions(name.rawValue);
    if (!m_customInstructionNames.isEmpty())
        qCInfo(lcHotkey, "カスタム指示ホットキーを無効化: %lld件", qlonglong(m_customInstructionNames.size()));
    m_customInstructionNames.clear();
}

void GlobalHotkeyService::enableRightOptionMonitor()
{
    if (m_isRightOptionEnabled)
        return;
    m_rightOptionMonitor.onRightOptionTapped = [self = QPointer(this)] {
        if (!self)
            return;
        self->later([s = self.data()] {
            qCInfo(lcHotkey) << "ホットキー: 右Option録音トグル";
            if (s->onToggleRecording)
                s->onToggleRecording();
        });
    };
    m_rightOptionMonitor.onHoldKeyAction = [self = QPointer(this)](HoldKeyAction action) {
        if (!self)
            return;
        self->later([s = self.data(), action] {
            qCInfo(lcHotkey).noquote() << "ホットキー: 右Option押し続けアクション:" << holdKeyActionName(action);
            if (s->onHoldKeyAction)
                s->onHoldKeyAction(action);
        });
    };
    m_rightOptionMonitor.start();
    m_isRightOptionEnabled = true;
    qCInfo(lcHotkey) << "右Optionキーモニターを有効化しました";
}

void GlobalHotkeyService::disableRightOptionMonitor()
{
    if (!m_isRightOptionEnabled)
        return;
    m_rightOptionMonitor.stop();
    m_isRightOptionEnabled = false;
    qCInfo(lcHotkey) << "右Optionキーモニターを無効化しました";
}

void GlobalHotkeyService::setRightOptionMode(RightOptionMode mode)
{
    m_rightOptionMonitor.setMode(mode);
    qCInfo(lcHotkey).noquote() << "右Optionモードを変更:" << RightOptionMonitor::rawValue(mode);
}

void GlobalHotkeyService::enableFnKeyMonitor()
{
    if (m_isFnKeyEnabled)
        return;
    m_fnKeyMonitor.onFnKeyTapped = [self = QPointer(this)] {
        if (!self)
            return;
        self->later([s = self.data()] {
            qCInfo(lcHotkey) << "ホットキー: Fnキー録音トグル";
            if (s->onToggleRecording)
                s->onToggleRecording();
        });
    };
    m_fnKeyMonitor.onHoldKeyAction = [self = QPointer(this)](HoldKeyAction action) {
        if (!self)
            return;
        self->later([s = self.data(), action] {
            qCInfo(lcHotkey).noquote() << "ホットキー: Fnキー押し続けアクション:" << holdKeyActionName(action);
            if (s->onHoldKeyAction)
                s->onHoldKeyAction(action);
        });
    };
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
    m_fnKeyMonitor.setMode(mode);
    qCInfo(lcHotkey).noquote() << "Fnキーモードを変更:" << FnKeyMonitor::rawValue(mode);
}

QString GlobalHotkeyService::hotkeyDisplayString() const
{
    QStringList parts;
    if (m_isEnabled) {
        if (const auto shortcut = facility()->shortcut(ShortcutName::toggleRecording().rawValue))
            parts << KeyboardShortcuts::displayText(*shortcut);
    }
    if (m_isRightOptionEnabled)
        parts << QStringLiteral("右Option");
    if (m_isFnKeyEnabled)
        parts << QStringLiteral("Fnキー");
    return parts.isEmpty() ? QStringLiteral("未設定") : parts.join(QStringLiteral(" / "));
}
