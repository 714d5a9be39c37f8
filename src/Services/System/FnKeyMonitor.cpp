/*
 * Sets up the shared modifier-key monitor for the Fn key, with Shift, Control, Alt and Super as
 * blocking modifiers. It passes taps to the callback and turns the mode into its stored text and
 * back.
 */
#include "FnKeyMonitor.h"

FnKeyMonitor::FnKeyMonitor()
    : ModifierKeyMonitor(X11Keyboard::Fn,
                         X11Keyboard::ShiftLeft | X11Keyboard::ShiftRight | X11Keyboard::ControlLeft
                             | X11Keyboard::ControlRight | X11Keyboard::AltLeft | X11Keyboard::AltRight
                             | X11Keyboard::SuperLeft | X11Keyboard::SuperRight)
{
}

void FnKeyMonitor::tapped()
{
    if (onFnKeyTapped)
        onFnKeyTapped();
}

QString FnKeyMonitor::rawValue(FnKeyMode mode)
{
    return mode == FnKeyMode::hold ? QStringLiteral("hold") : QStringLiteral("tap");
}

// Only the two exact lowercase words give a mode; any other text gives none, and the caller picks
// the fallback.
std::optional<FnKeyMode> FnKeyMonitor::fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("tap"))
        return FnKeyMode::tap;
    if (raw == QLatin1String("hold"))
        return FnKeyMode::hold;
    return std::nullopt;
}
