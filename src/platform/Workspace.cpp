#include "Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "DesktopEntry.h"
#include "PlatformLog.h"

namespace {
// Terminals with the arguments that make them run the rest of the command line, in the order
// they are tried: the desktops' own terminals first, the small ones last.
struct Terminal
{
    const char *program;
    QStringList runArguments;
};

const QList<Terminal> &knownTerminals()
{
    static const QList<Terminal> terminals = {
        {"gnome-terminal", {QStringLiteral("--")}}, {"konsole", {QStringLiteral("-e")}},
        {"xfce4-terminal", {QStringLiteral("-x")}}, {"mate-terminal", {QStringLiteral("-x")}},
        {"lxterminal", {QStringLiteral("-e")}},     {"qterminal", {QStringLiteral("-e")}},
        {"terminator", {QStringLiteral("-x")}},     {"alacritty", {QStringLiteral("-e")}},
        {"kitty", {}},                              {"foot", {}},
        {"wezterm", {QStringLiteral("start"), QStringLiteral("--")}},
        {"xterm", {QStringLiteral("-e")}},          {"urxvt", {QStringLiteral("-e")}},
        {"st", {QStringLiteral("-e")}},
    };
    return terminals;
}
} // namespace

std::optional<QStringList> Workspace::terminalCommand()
{
    // Debian's alternative for the user's terminal; it takes "-e program arguments..."
    const QString preferred = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (!preferred.isEmpty())
        return QStringList{preferred, QStringLiteral("-e")};
    for (const Terminal &terminal : knownTerminals()) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(terminal.program));
        if (!program.isEmpty())
            return QStringList{program} + terminal.runArguments;
    }
    return std::nullopt;
}

bool Workspace::openUrl(const QUrl &url, QString *reason)
{
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    if (reason)
        *reason = QStringLiteral("開くアプリケーションがありません");
    return false;
}

bool Workspace::openApplication(const QString &path, QString *reason)
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop")) {
        const auto entry = DesktopEntry::read(path);
        if (!entry) {
            qCWarning(lcX11) << "デスクトップエントリを読めません:" << path;
            return fail(QStringLiteral("デスクトップエントリを読めません"));
        }
        QStringList command = entry->command;
        if (entry->terminal) {
            const auto terminal = terminalCommand();
            if (!terminal) {
                qCWarning(lcX11) << "端末エミュレーターが見つかりません:" << path;
                return fail(QStringLiteral("端末で動くアプリですが、端末エミュレーターが見つかりません"));
            }
            command = *terminal + command;
        }
        QProcess process;
        process.setProgram(command.first());
        process.setArguments(command.mid(1));
        if (!entry->workingDirectory.isEmpty())
            process.setWorkingDirectory(entry->workingDirectory);
        if (!process.startDetached())
            return fail(QStringLiteral("プログラムを起動できません: ") + command.first());
        return true;
    }
    if (info.isFile() && info.isExecutable()) {
        QProcess process;
        process.setProgram(info.absoluteFilePath());
        if (!process.startDetached())
            return fail(QStringLiteral("プログラムを起動できません: ") + info.absoluteFilePath());
        return true;
    }
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()), reason);
}
