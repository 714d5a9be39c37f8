#pragma once
#include <QIcon>
#include <QString>

// The symbols the windows show, by the names the views use. Neutral symbols come from the user's
// icon theme (freedesktop names) with a bundled drawing as fallback; symbols whose colour carries
// meaning (record, stop, state of the tray icon, checkmarks) are always the bundled drawings.
class Symbols
{
public:
    // name: one of the bundled drawings in resources/icons, e.g. "gear" or "waveform-recording".
    static QIcon icon(const QString &name);
    // The freedesktop icon-theme name tried first for a symbol; empty when the bundled drawing is
    // always used.
    static QString themeName(const QString &name);
    // The bundled drawing alone.
    static QIcon bundled(const QString &name);
    // Whether a drawing of that name is bundled.
    static bool hasBundled(const QString &name);
};
