#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QToolButton;

// The symbols of the settings window as widgets. The pictures are the application's symbols
// (Symbols): the icon theme's picture of the same meaning, or the bundled drawing.
class SettingsSymbols
{
public:
    static QIcon icon(const QString &name);
    // A label showing the symbol at caption size; with a colour, the drawing in that colour.
    static QLabel *label(const QString &name, int size = 14, const QColor &ink = QColor());
    // A borderless button showing the symbol, with its tooltip.
    static QToolButton *button(const QString &name, const QString &toolTip);
};
