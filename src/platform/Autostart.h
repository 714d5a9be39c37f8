#pragma once
#include <QString>

// "Launch at login" as the desktop's autostart entry
// $XDG_CONFIG_HOME/autostart/<application id>.desktop, which starts this executable when the
// user's session starts.
class Autostart
{
public:
    static QString entryPath();
    // Whether the entry is there and not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as desktop settings tools write them).
    static bool isEnabled();
    // Writes (atomically) or removes the entry; false when that failed.
    static bool setEnabled(bool enabled);
};
