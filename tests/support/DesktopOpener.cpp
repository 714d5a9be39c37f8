/*
 * Builds a test desktop opener in a temporary folder: a browser script chosen by Setup, optional
 * desktop-entry files, and an xdg-open wrapper put on the private PATH that runs the real xdg-open
 * with an environment pointing only into that folder. The browser script leaves its traces as
 * files in the same folder. Its addresses go to "addresses", and a browser that stays open writes
 * its own and its parent's process ids to "running". addresses(), running() and notOnItsOwn() read
 * those files back, and the destructor uses "running" to end a browser that is still open.
 */
#include "DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace {
// Succeeds only when the file opens, every byte is written and, if executable is set, the owner's
// execute bit is added to its permissions.
bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && (!executable || file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// Shell single-quoting: each ' inside becomes '\'' so that, for example, it's turns into
// 'it'\''s'.
QByteArray quoted(const QString &text)
{
    QByteArray out = QFile::encodeName(text);
    out.replace('\'', "'\\''");
    return '\'' + out + '\'';
}
} // namespace

DesktopOpener::DesktopOpener(Setup setup)
{
    if (setup == Setup::none)
        return;
    // The real xdg-open is searched for in m_path.previousPath(), not in the current PATH; the
    // wrapper written below execs exactly this path.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"), m_path.previousPath().split(u':'));
    if (xdgOpen.isEmpty()) {
        m_missing = QStringLiteral("xdg-open is not installed (scripts/install-deps.sh)");
        return;
    }
    const QString browser = m_dir.filePath(QStringLiteral("browser"));
    // Appends the script's first argument plus a newline to "addresses", so addresses() gets one
    // entry per call.
    const QByteArray record = "printf '%s\\n' \"$1\" >> " + quoted(m_dir.filePath(QStringLiteral("addresses"))) + '\n';
    QByteArray script = "#!/bin/sh\n";
    switch (setup) {
    case Setup::none: break;
    case Setup::browserOpens: script += record; break;
    case Setup::browserFails:
    case Setup::defaultApplicationFails: script += "exit 1\n"; break;
    case Setup::browserStaysOpen: {
        const QByteArray running = quoted(m_dir.filePath(QStringLiteral("running")));
        // known as running before the address is recorded
        script += "printf '%s %s\\n' \"$$\" \"$PPID\" > " + running + ".new && mv " + running + ".new " + running + '\n'
            + record + "exec sleep 600\n";
        break;
    }
    }
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const QString applications = m_dir.filePath(QStringLiteral("data/applications"));
    bool written = QDir().mkpath(config) && QDir().mkpath(applications) && writeFile(browser, script, true);
    // Only this setup registers the failing script as the default application for web addresses,
    // folders and text files.
    if (setup == Setup::defaultApplicationFails) {
        written = written
            && writeFile(applications + QStringLiteral("/tellwick-test-browser.desktop"),
                         "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + QFile::encodeName(browser)
                             + " %u\n")
            && writeFile(applications + QStringLiteral("/mimeapps.list"),
                         "[Default Applications]\nx-scheme-handler/http=tellwick-test-browser.desktop\n"
                         "x-scheme-handler/https=tellwick-test-browser.desktop\n"
                         "inode/directory=tellwick-test-browser.desktop\ntext/plain=tellwick-test-browser.desktop\n");
    }
    // $BROWSER is always one of ours, so xdg-open never falls back to a browser of the machine.
    // xdg-open asks for default applications only in a graphical session (DISPLAY set); that takes
    // it several programs, long on a busy machine, so only the setup that needs it has one.
    const QByteArray display = setup == Setup::defaultApplicationFails ? "DISPLAY=\"${DISPLAY:-:0}\"" : "DISPLAY=";
    // The wrapper also resets PATH to the previous one, so the real xdg-open and its helpers do
    // not find the wrapper again.
    const QByteArray opener = "#!/bin/sh\nexport PATH=" + quoted(m_path.previousPath())
        + " XDG_CURRENT_DESKTOP=X-Generic " + display + " WAYLAND_DISPLAY= XDG_CONFIG_HOME=" + quoted(config)
        + " XDG_CONFIG_DIRS=" + quoted(config) + " XDG_DATA_HOME=" + quoted(m_dir.filePath(QStringLiteral("data")))
        + " XDG_DATA_DIRS=" + quoted(m_dir.filePath(QStringLiteral("data"))) + " BROWSER=" + quoted(browser)
        + "\nexec " + quoted(xdgOpen) + " \"$@\"\n";
    // Any failed write, or a failed addScript, reports the setup as missing.
    if (!written || !m_path.addScript(QStringLiteral("xdg-open"), opener))
        m_missing = QStringLiteral("cannot write the opener's files");
}

DesktopOpener::~DesktopOpener()
{
    // Only a browser that recorded itself in "running" is signalled; the xdg-open waiting for it
    // is not sent a signal here.
    if (const auto r = running())
        ::kill(pid_t(r->browser), SIGTERM);
}

QStringList DesktopOpener::addresses() const
{
    QFile file(m_dir.filePath(QStringLiteral("addresses")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

std::optional<DesktopOpener::Running> DesktopOpener::running() const
{
    QFile file(m_dir.filePath(QStringLiteral("running")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file must hold exactly two space-separated ids, browser first and then its parent; any
    // other content counts as not started.
    const QList<QByteArray> pids = file.readAll().trimmed().split(' ');
    if (pids.size() != 2)
        return std::nullopt;
    return Running{pids[0].toLongLong(), pids[1].toLongLong()};
}

namespace {
// Whether the process exists and has not ended (an ended child not yet reaped has).
bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses
    const QByteArray line = stat.readAll();
    // The last ')' is searched for because the name itself may contain one. For example, in "12
    // (a) b) S 1" end+2 points at 'S'. A state of Z (zombie) or X (dead) counts as ended.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}
} // namespace

QString DesktopOpener::notOnItsOwn() const
{
    const auto r = running();
    if (!r)
        return QStringLiteral("the browser never started");
    if (!isAlive(r->browser))
        return QStringLiteral("the browser has ended");
    if (!isAlive(r->opener))
        return QStringLiteral("xdg-open has ended");
    // Compares the session id of the xdg-open process with this process's session id, as returned
    // by getsid(0).
    if (::getsid(pid_t(r->opener)) == ::getsid(0))
        return QStringLiteral("xdg-open runs in this program's terminal session");
    // Standard input, output and error (descriptors 0 to 2) must each point to /dev/null; the
    // first one that does not is reported.
    for (int fd = 0; fd < 3; ++fd) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(r->browser).arg(fd));
        if (target != QLatin1String("/dev/null"))
            return QStringLiteral("the browser's file descriptor %1 is %2").arg(fd).arg(target);
    }
    return {};
}
