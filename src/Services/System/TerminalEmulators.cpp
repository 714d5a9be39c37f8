/*
 * Chooses the paste keys for a window. The window's WM_CLASS names and its process's executable
 * name are looked up in two lists. Only when no name is listed does an open pseudo-terminal master
 * decide between Shift+Insert and Ctrl+V. pasteKeys works from facts already gathered, while
 * pasteKeysOf gathers them itself from the X server and /proc. keysName turns the choice into text
 * for messages.
 */
#include "TerminalEmulators.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <optional>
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

std::optional<TerminalEmulators::PasteKeys> keysByName(const TerminalEmulators::WindowFacts &facts)
{
    // Each name is lower-cased and checked in order: instance first, then class, then executable.
    // The first name found on either list decides, and for each name the Shift+Insert list is
    // tried before the Ctrl+Shift+V list.
    const QString names[] = {facts.wmInstance.toLower(), facts.wmClass.toLower(), facts.executable.toLower()};
    for (const QString &name : names) {
        if (kShiftInsert.contains(name))
            return TerminalEmulators::PasteKeys::shiftInsert;
        if (kCtrlShiftV.contains(name))
            return TerminalEmulators::PasteKeys::ctrlShiftV;
    }
    return std::nullopt;
}

// The window's names; *localPid gets its process id when that is a local process other than ours.
TerminalEmulators::WindowFacts namesOf(quint64 window, qint64 *localPid)
{
    TerminalEmulators::WindowFacts facts;
    *localPid = 0;
    auto *windows = X11Windows::instance();
    // With no window access or window 0, the facts stay empty and *localPid stays 0. pasteKeysOf
    // then falls straight through to Ctrl+V.
    if (!windows || !window)
        return facts;
    std::tie(facts.wmInstance, facts.wmClass) = windows->wmClass(window);
    const qint64 pid = windows->pid(window);
    // our own windows, and a process id of another machine, say nothing about a local process
    if (pid > 0 && pid != qint64(getpid())) {
        // The exe link in /proc names the running binary, and only its file name is compared, not
        // its folder. A link that cannot be read gives an empty name.
        facts.executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
        *localPid = pid;
    }
    return facts;
}
} // namespace

TerminalEmulators::PasteKeys TerminalEmulators::pasteKeys(const WindowFacts &facts)
{
    // The name lists win. Otherwise the holdsPtyMaster fact picks Shift+Insert, and without it the
    // window gets Ctrl+V.
    return keysByName(facts).value_or(facts.holdsPtyMaster ? PasteKeys::shiftInsert : PasteKeys::ctrlV);
}

TerminalEmulators::PasteKeys TerminalEmulators::pasteKeysOf(quint64 window)
{
    qint64 pid = 0;
    const WindowFacts facts = namesOf(window, &pid);
    // a known name decides; the process's open files (hundreds in a browser) are read only otherwise
    if (const auto keys = keysByName(facts))
        return *keys;
    // pid is still 0 for our own window, a remote process or an unknown one. Those windows get
    // Ctrl+V without /proc being read.
    return pid && holdsPtyMaster(pid) ? PasteKeys::shiftInsert : PasteKeys::ctrlV;
}

bool TerminalEmulators::holdsPtyMaster(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // Each entry of the process's fd folder is a link to one open file. A folder that cannot be
    // listed gives no entries, and so the result is false.
    const QStringList fds = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        const QString target = QFile::symLinkTarget(folder + u'/' + fd);
        // The master device is accepted under either of the two paths it may appear as.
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
    // Ctrl+V leaves the switch and reaches the shared return below. That return also covers any
    // value outside the enum.
    case PasteKeys::ctrlV: break;
    }
    return QStringLiteral("Ctrl+V");
}
