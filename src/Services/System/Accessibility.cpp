/*
 * Treats accessibility as granted when the X11 keyboard singleton exists and reports XTest; the
 * settings call only logs the result.
 */
#include "Accessibility.h"

#include "Models/Log.h"
#include "platform/X11Keyboard.h"

bool Accessibility::isTrusted()
{
    auto *keyboard = X11Keyboard::instance();
    return keyboard && keyboard->hasXTest();
}

void Accessibility::openAccessibilitySettings()
{
    if (isTrusted())
        qCInfo(lcAccessibility) << "X11ではアクセシビリティの許可は不要です";
    else
        qCCritical(lcAccessibility) << "X11ディスプレイまたはXTest拡張が見つかりません（Waylandのみのセッションでは使えません）";
}
