#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

// Fixed locations: the data folder that holds the speech models, and the product's web pages in
// the user's language. Everything is computed anew on each use.
class Constants
{
public:
    // The application id: names the keychain service, the log categories and the desktop entry.
    static QString applicationId();
    // $XDG_DATA_HOME/Tellwick (~/.local/share/Tellwick by default), created when nothing exists
    // there; a failure to create it is left to whoever writes into it.
    static QString appSupportDirectory();
    // "ja" when the first preferred language begins with "ja", else "en".
    static QString webLanguageCode();
    static QString webLanguageCode(const QStringList &preferredLanguages);
    // Base address + language code + path.
    static QUrl localizedWebURL(const QString &path);
    static QUrl websiteURL();
    static QUrl helpURL();
    static QUrl supportURL();
};
