#include "Workspace.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <unistd.h>

#include "DesktopEntry.h"
#include "PlatformLog.h"

namespace {
// Openers still running after their verdict time. Deleting a running QProcess kills its program,
// so each is kept until its program ends, and is left running when the application quits; held
// from here, so a leak check at exit does not count it.
QSet<QProcess *> &openersRunningOn()
{
    static auto *const openers = new QSet<QProcess *>;
    return *openers;
}

// What xdg-open's exit status says, for the user.
QString openerFailure(int exitCode)
{
    switch (exitCode) {
    case 1: return QStringLiteral("引数が正しくありません");
    case 2: return QStringLiteral("ファイルがありません");
    case 3: return QStringLiteral("開くアプリケーションがありません");
    case 4: return QStringLiteral("開いたアプリケーションが失敗しました");
    case 5: return QStringLiteral("ファイルを読む権限がありません");
    }
    return QStringLiteral("xdg-open が終了コード %1 で終わりました").arg(exitCode);
}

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

QCoro::Task<std::optional<QString>> Workspace::openUrl(QUrl url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!url.isValid() || program.isEmpty())
        co_return QStringLiteral("開くアプリケーションがありません");
    auto *opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments({QString::fromLatin1(url.toEncoded())});
    // Its messages hold the address, which may be dictated text; and what it starts must neither
    // block on a full pipe nobody reads nor write into this program's output.
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Ctrl+C in the terminal this program was started from, or that terminal closing, leaves the
    // browser alone.
    opener->setChildProcessModifier([] { ::setsid(); });
    opener->start();
    if (!co_await qCoro(opener).waitForStarted()) {
        opener->deleteLater();
        co_return QStringLiteral("xdg-open を起動できません");
    }
    if (opener->state() != QProcess::NotRunning)
        co_await qCoro(opener).waitForFinished(openerVerdictTime);
    if (opener->state() != QProcess::NotRunning) {
        openersRunningOn().insert(opener);
        QObject::connect(opener, &QProcess::finished, opener, [opener] {
            openersRunningOn().remove(opener);
            opener->deleteLater();
        });
        co_return std::nullopt;
    }
    const bool crashed = opener->exitStatus() == QProcess::CrashExit;
    const int exitCode = opener->exitCode();
    opener->deleteLater();
    if (crashed)
        co_return QStringLiteral("xdg-open が異常終了しました");
    if (exitCode != 0)
        co_return openerFailure(exitCode);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Workspace::openApplication(QString path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop")) {
        const auto entry = DesktopEntry::read(path);
        if (!entry) {
            qCWarning(lcX11) << "デスクトップエントリを読めません:" << path;
            co_return QStringLiteral("デスクトップエントリを読めません");
        }
        QStringList command = entry->command;
        if (entry->terminal) {
            const auto terminal = terminalCommand();
            if (!terminal) {
                qCWarning(lcX11) << "端末エミュレーターが見つかりません:" << path;
                co_return QStringLiteral("端末で動くアプリですが、端末エミュレーターが見つかりません");
            }
            command = *terminal + command;
        }
        QProcess process;
        process.setProgram(command.first());
        process.setArguments(command.mid(1));
        if (!entry->workingDirectory.isEmpty())
            process.setWorkingDirectory(entry->workingDirectory);
        if (!process.startDetached())
            co_return QStringLiteral("プログラムを起動できません: ") + command.first();
        co_return std::nullopt;
    }
    if (info.isFile() && info.isExecutable()) {
        QProcess process;
        process.setProgram(info.absoluteFilePath());
        if (!process.startDetached())
            co_return QStringLiteral("プログラムを起動できません: ") + info.absoluteFilePath();
        co_return std::nullopt;
    }
    co_return co_await openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}
