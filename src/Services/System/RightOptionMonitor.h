#pragma once
#include <optional>

#include "ModifierKeyMonitor.h"

enum class RightOptionMode { tap, hold };

// The right Alt key (Alt_R, or ISO_Level3_Shift where the layout has AltGr there). A press is
// ignored in hold mode, and spoils a tap, while Shift, Control, Super or the left Alt is held.
class RightOptionMonitor : public ModifierKeyMonitor
{
    Q_OBJECT
public:
    RightOptionMonitor();

    std::function<void()> onRightOptionTapped;

    RightOptionMode mode() const { return isHoldMode() ? RightOptionMode::hold : RightOptionMode::tap; }
    void setMode(RightOptionMode mode) { setHoldMode(mode == RightOptionMode::hold); }

    static QString rawValue(RightOptionMode mode);
    static std::optional<RightOptionMode> fromRawValue(const QString &raw);

protected:
    void tapped() override;
};
