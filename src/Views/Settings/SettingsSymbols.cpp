#include "SettingsSymbols.h"

#include "Views/Main/Symbols.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

QIcon SettingsSymbols::icon(const QString &name)
{
    struct Symbol
    {
        const char *theme;
        QStyle::StandardPixmap fallback;
    };
    static const QHash<QString, Symbol> symbols = {
        {QStringLiteral("trash"), {"edit-delete", QStyle::SP_TrashIcon}},
        {QStringLiteral("pencil"), {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("plus"), {"list-add", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("lock.fill"), {"changes-prevent", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("checkmark.circle.fill"), {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("checkmark"), {"object-select", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("app"), {"application-x-executable", QStyle::SP_DesktopIcon}},
        {QStringLiteral("app.dashed"), {"view-list-icons", QStyle::SP_ComputerIcon}},
        {QStringLiteral("app.badge"), {"preferences-desktop", QStyle::SP_DesktopIcon}},
        {QStringLiteral("rectangle.dashed"), {"action-unavailable", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("lightbulb"), {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("info.circle"), {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("cpu"), {"computer", QStyle::SP_ComputerIcon}},
        {QStringLiteral("character.book.closed"), {"accessories-dictionary", QStyle::SP_FileDialogInfoView}},
        {QStringLiteral("text.badge.checkmark"), {"tools-check-spelling", QStyle::SP_FileIcon}},
        {QStringLiteral("keyboard"), {"input-keyboard", QStyle::SP_ComputerIcon}},
        {QStringLiteral("paperplane"), {"mail-send", QStyle::SP_ArrowForward}},
        {QStringLiteral("sparkles"), {"starred", QStyle::SP_DialogHelpButton}},
        {QStringLiteral("list.star"), {"view-list-text", QStyle::SP_FileDialogListView}},
    };
    const auto found = symbols.constFind(name);
    if (found == symbols.cend()) {
        // The symbols no icon theme names are bundled drawings ("mic.badge.plus" is
        // mic-badge-plus.svg).
        const QString drawing = QString(name).replace(QLatin1Char('.'), QLatin1Char('-'));
        return Symbols::hasBundled(drawing) ? Symbols::bundled(drawing) : QIcon::fromTheme(name);
    }
    return QIcon::fromTheme(QString::fromLatin1(found->theme), QApplication::style()->standardIcon(found->fallback));
}

QLabel *SettingsSymbols::label(const QString &name, int size)
{
    auto *symbol = new QLabel;
    symbol->setPixmap(icon(name).pixmap(size, size));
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
