#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

// The symbols the windows show, by the names the views use: "checkmark.circle.fill",
// "square.and.arrow.up" (the drawings' own names, such as "xmark-circle", work as well). Every
// symbol has a drawing in resources/icons. Neutral symbols come from the user's icon theme when
// it has a picture of the same meaning; symbols whose colour carries meaning (record, stop,
// warnings, checkmarks, the tray states) are always the bundled drawings. A symbol never falls
// back to a picture of another meaning.
class Symbols
{
public:
    enum class Source { none, theme, bundled };

    static QIcon icon(const QString &name);
    // The bundled drawing alone. With a colour, the drawing's ink (every colour in it but white)
    // is drawn in that colour: a blue "info.circle", a red "xmark.circle.fill".
    static QIcon bundled(const QString &name, const QColor &ink = QColor());
    // Whether a drawing of that name is bundled.
    static bool hasBundled(const QString &name);
    // The freedesktop icon-theme name tried first; empty when the drawing is always used.
    static QString themeName(const QString &name);
    // Where icon() takes the symbol from with the current icon theme.
    static Source source(const QString &name);
};
