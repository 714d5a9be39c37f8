#pragma once
#include <QIcon>
#include <QString>

// The symbols of the feature tabs by the names the tabs use ("trash", "pencil", ...): the
// freedesktop icon of the user's theme, else a drawing of the style.
class SettingsSymbols
{
public:
    static QIcon icon(const QString &name);
    // A label showing the symbol at caption size.
    static class QLabel *label(const QString &name, int size = 14);
    // A borderless button showing the symbol, with its tooltip.
    static class QToolButton *button(const QString &name, const QString &toolTip);
};
