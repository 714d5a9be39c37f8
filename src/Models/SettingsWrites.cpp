#include "SettingsWrites.h"

SettingsWrites *SettingsWrites::instance()
{
    // never destroyed: a worker thread may still write the settings while the process ends
    static SettingsWrites *const writes = new SettingsWrites;
    return writes;
}
