/*
 * Wraps the application's Symbols pictures in ready-made widgets: a plain icon, a label drawn at a
 * given pixel size (the bundled drawing tinted when a valid colour is given), and a flat 14-pixel
 * tool button. Both widgets record the symbol name in a "symbol" property.
 */
#include "SettingsSymbols.h"

#include "Views/Main/Symbols.h"

#include <QLabel>
#include <QToolButton>

QIcon SettingsSymbols::icon(const QString &name)
{
    return Symbols::icon(name);
}

QLabel *SettingsSymbols::label(const QString &name, int size, const QColor &ink)
{
    auto *symbol = new QLabel;
    const QIcon picture = ink.isValid() ? Symbols::bundled(name, ink) : Symbols::icon(name);
    symbol->setPixmap(picture.pixmap(size, size));
    symbol->setProperty("symbol", name);
    return symbol;
}

QToolButton *SettingsSymbols::button(const QString &name, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setIcon(icon(name));
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setProperty("symbol", name);
    return button;
}
