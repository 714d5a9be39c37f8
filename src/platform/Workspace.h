#pragma once
#include <QString>

class QUrl;

// Opening things for the user: URLs in the default browser, files and folders in their default
// applications, and applications (desktop entries or programs) started without a shell.
class Workspace
{
public:
    // False when the system could not hand the URL to any application.
    static bool openUrl(const QUrl &url);
    // A .desktop file is started by its Exec line; an executable file is started as it is;
    // anything else is opened like a document. False when nothing could be started.
    static bool openApplication(const QString &path);
};
