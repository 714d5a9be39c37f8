#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Opening things for the user: URLs in the default browser, files and folders in their default
// applications, and applications (desktop entries or programs) started without a shell.
class Workspace
{
public:
    // How long the desktop's opener (xdg-open) has to say it could not open something. One still
    // running then has started a program and waits for it (a generic session's xdg-open waits for
    // the browser): that counts as opened.
    static constexpr std::chrono::seconds openerVerdictTime{3};

    // Hands the URL to xdg-open. None when it was opened; else why not, for the user: no xdg-open,
    // or its failure within openerVerdictTime. An opener that is still running is left to run on
    // its own, out of this program's terminal session and output.
    static QCoro::Task<std::optional<QString>> openUrl(QUrl url);
    // A .desktop file is started by its Exec line (inside the user's terminal when it says
    // Terminal=true); an executable file is started as it is; anything else is opened like a
    // document (openUrl). None when it was started or opened; else why not, for the user, also
    // when no terminal exists.
    static QCoro::Task<std::optional<QString>> openApplication(QString path);
    // The program and leading arguments that run a command in the user's terminal:
    // x-terminal-emulator where the system names one, else the first known terminal on PATH.
    static std::optional<QStringList> terminalCommand();
};
