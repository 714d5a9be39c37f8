#pragma once

// What stands in for the accessibility permission on X11: synthetic keys and window titles need
// no grant, only an X display with the XTest extension.
class Accessibility
{
public:
    static bool isTrusted();
    // There is no settings pane to open on X11; logs why and returns.
    static void openAccessibilitySettings();
};
