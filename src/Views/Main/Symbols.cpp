#include "Symbols.h"

#include <QFile>
#include <QHash>

static void initResources()
{
    // The drawings live in a static library: register them before the first lookup.
    Q_INIT_RESOURCE(resources);
}

QString Symbols::themeName(const QString &name)
{
    static const QHash<QString, QString> theme = {
        {QStringLiteral("doc-on-doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("gear"), QStringLiteral("preferences-system")},
        {QStringLiteral("info-circle"), QStringLiteral("help-about")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("xmark-circle"), QStringLiteral("dialog-cancel")},
        {QStringLiteral("square-and-arrow-down"), QStringLiteral("document-save")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("arrow-clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("globe"), QStringLiteral("internet-web-browser")},
        {QStringLiteral("questionmark-circle"), QStringLiteral("help-contents")},
        {QStringLiteral("envelope"), QStringLiteral("mail-message-new")},
    };
    return theme.value(name);
}

static QString bundledPath(const QString &name)
{
    static const bool ready = (initResources(), true);
    Q_UNUSED(ready);
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QIcon Symbols::bundled(const QString &name)
{
    return QIcon(bundledPath(name));
}

bool Symbols::hasBundled(const QString &name)
{
    return QFile::exists(bundledPath(name));
}

QIcon Symbols::icon(const QString &name)
{
    const QString theme = themeName(name);
    if (theme.isEmpty())
        return bundled(name);
    return QIcon::fromTheme(theme, bundled(name));
}
