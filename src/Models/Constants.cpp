/*
 * Computes fixed locations: the per-user data folder under the generic data location, created on
 * demand, and web pages whose address embeds a two-letter language code picked from the system's
 * UI languages.
 */
#include "Constants.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace {
// A reserved placeholder domain until the product has a site of its own.
constexpr auto kWebBase = "https://tellwick.example/";
} // namespace

QString Constants::applicationId()
{
    return QStringLiteral("io.tellwick.Tellwick");
}

QString Constants::appSupportDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Tellwick");
    // The folder is only created when nothing exists at the path; an existing file there is left
    // as it is.
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

QString Constants::webLanguageCode()
{
    return webLanguageCode(QLocale::system().uiLanguages());
}

QString Constants::webLanguageCode(const QStringList &preferredLanguages)
{
    // Only the first language counts, and the match is case-sensitive: ["en-US", "ja-JP"] gives
    // "en", ["ja-JP"] gives "ja", and an empty list gives "en".
    const bool japanese = !preferredLanguages.isEmpty()
                          && preferredLanguages.first().startsWith(QLatin1String("ja"), Qt::CaseSensitive);
    return japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

QUrl Constants::localizedWebURL(const QString &path)
{
    // No separator is added after the code, so path must start with a slash: "/help.html" yields
    // the base followed by "ja/help.html".
    return QUrl(QLatin1String(kWebBase) + webLanguageCode() + path);
}

QUrl Constants::websiteURL()
{
    return localizedWebURL(QStringLiteral("/"));
}

QUrl Constants::helpURL()
{
    return localizedWebURL(QStringLiteral("/help.html"));
}

QUrl Constants::supportURL()
{
    return localizedWebURL(QStringLiteral("/support.html"));
}
