#pragma once
#include <optional>

#include "ModifierKeyMonitor.h"

enum class FnKeyMode { tap, hold };

// The Fn key. Most keyboards handle Fn in their firmware and X never sees it; the monitor
// answers to a key whose keysym is XF86Fn when the keymap has one, and otherwise never fires.
// Shift, Control, Alt or Super held blocks a hold-mode press and spoils a tap.
class FnKeyMonitor : public ModifierKeyMonitor
{
    Q_OBJECT
public:
    FnKeyMonitor();

    std::function<void()> onFnKeyTapped;

    FnKeyMode mode() const { return isHoldMode() ? FnKeyMode::hold : FnKeyMode::tap; }
    void setMode(FnKeyMode mode) { setHoldMode(mode == FnKeyMode::hold); }

    static QString rawValue(FnKeyMode mode);
    static std::optional<FnKeyMode> fromRawValue(const QString &raw);

protected:
    void tapped() override;
};
