#include "TerminalEmulators.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <unistd.h>

#include "platform/X11Windows.h"

namespace {
// WM_CLASS names and executable names, lower case.
const QSet<QString> kShiftInsert = {
    QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("lxterm"), QStringLiteral("urxvt"),
    QStringLiteral("urxvtc"), QStringLiteral("rxvt"), QStringLiteral("rxvt-unicode"),
};
const QSet<QString> kCtrlShiftV = {
    QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("org.gnome.terminal"),
    QStringLiteral("konsole"), QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"),
    QStringLiteral("lxterminal"), QStringLiteral("mate-terminal"), QStringLiteral("tilix"),
    QStringLiteral("com.gexperts.tilix"), QStringLiteral("terminator"), QStringLiteral("alacritty"),
    QStringLiteral("kitty"), QStringLiteral("wezterm"), QStringLiteral("wezterm-gui"),
    QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("qterminal"), QStringLiteral("st"),
    QStringLiteral("st-256color"), QStringLiteral("sakura"), QStringLiteral("terminology"), QStringLiteral("guake"),
    QStringLiteral("yakuake"), QStringLiteral("org.kde.yakuake"), QStringLiteral("tilda"), QStringLiteral("kgx"),
    QStringLiteral("org.gnome.console"), QStringLiteral("foot"), QStringLiteral("footclient"),
    QStringLiteral("ghostty"), QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ptyxis"),
    QStringLiteral("org.gnome.ptyxis"), QStringLiteral("io.elementary.terminal"), QStringLiteral("deepin-terminal"),
    QStringLiteral("roxterm"), QStringLiteral("cool-retro-term"), QStringLiteral("terminix"),
    QStringLiteral("termite"), QStringLiteral("blackbox"), QStringLiteral("com.raggesilver.blackbox"),
    QStringLiteral("contour"), QStringLiteral("mlterm"),
};
} // namespace

TerminalEmulators::PasteKeys TerminalEmulators::pasteKeys(const WindowFacts &facts)
{
    const QString names[] = {facts.wmInstance.toLower(), facts.wmClass.toLower(), facts.executable.toLower()};
    for (const QString &name : names) {
        if (kShiftInsert.contains(name))
            return PasteKeys::shiftInsert;
        if (kCtrlShiftV.contains(name))
            return PasteKeys::ctrlShiftV;
    }
    return facts.holdsPtyMaster ? PasteKeys::ctrlShiftV : PasteKeys::ctrlV;
}

TerminalEmulators::WindowFacts TerminalEmulators::factsOf(quint64 window)
{
    WindowFacts facts;
    auto *windows = X11Windows::instance();
    if (!windows || !window)
        return facts;
    std::tie(facts.wmInstance, facts.wmClass) = windows->wmClass(window);
    const qint64 pid = windows->pid(window);
    // our own windows, and a process id of another machine, say nothing about a local process
    if (pid > 0 && pid != qint64(getpid())) {
        facts.executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
        facts.holdsPtyMaster = holdsPtyMaster(pid);
    }
    return facts;
}

bool TerminalEmulators::holdsPtyMaster(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        const QString target = QFile::symLinkTarget(folder + u'/' + fd);
        if (target == QLatin1String("/dev/ptmx") || target == QLatin1String("/dev/pts/ptmx"))
            return true;
    }
    return false;
}

QString TerminalEmulators::keysName(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::ctrlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteKeys::shiftInsert: return QStringLiteral("Shift+Insert");
    case PasteKeys::ctrlV: break;
    }
    return QStringLiteral("Ctrl+V");
}
