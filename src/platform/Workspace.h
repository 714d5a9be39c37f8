#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QUrl;

// Opening things for the user: URLs in the default browser, files and folders in their default
// applications, and applications (desktop entries or programs) started without a shell.
class Workspace
{
public:
    // False when the system could not hand the URL to any application; *reason then says so.
    static bool openUrl(const QUrl &url, QString *reason = nullptr);
    // A .desktop file is started by its Exec line (inside the user's terminal when it says
    // Terminal=true); an executable file is started as it is; anything else is opened like a
    // document. False when nothing could be started, also when no terminal exists; *reason then
    // says why, for the user.
    static bool openApplication(const QString &path, QString *reason = nullptr);
    // The program and leading arguments that run a command in the user's terminal:
    // x-terminal-emulator where the system names one, else the first known terminal on PATH.
    static std::optional<QStringList> terminalCommand();
};
