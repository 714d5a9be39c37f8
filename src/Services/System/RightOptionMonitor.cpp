/*
 * Binds the shared modifier-key monitor to the right Alt key, with both Shifts, both Controls,
 * both Supers and the left Alt blocking. It passes taps on to an optional callback and converts
 * the mode to and from its stored text.
 */
#include "RightOptionMonitor.h"

RightOptionMonitor::RightOptionMonitor()
    : ModifierKeyMonitor(X11Keyboard::AltRight,
                         X11Keyboard::ShiftLeft | X11Keyboard::ShiftRight | X11Keyboard::ControlLeft
                             | X11Keyboard::ControlRight | X11Keyboard::SuperLeft
                             | X11Keyboard::SuperRight | X11Keyboard::AltLeft)
{
}

void RightOptionMonitor::tapped()
{
    if (onRightOptionTapped)
        onRightOptionTapped();
}

QString RightOptionMonitor::rawValue(RightOptionMode mode)
{
    return mode == RightOptionMode::hold ? QStringLiteral("hold") : QStringLiteral("tap");
}

// Only the two exact lower-case words give a mode. Any other text gives none, so the caller keeps
// its own default.
std::optional<RightOptionMode> RightOptionMonitor::fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("tap"))
        return RightOptionMode::tap;
    if (raw == QLatin1String("hold"))
        return RightOptionMode::hold;
    return std::nullopt;
}
