/*
 * Manages a login-time autostart entry. entryPath builds the file's location under the user's
 * config directory. setEnabled either writes the entry through AtomicFile, with this executable's
 * own path as the quoted Exec value, or deletes it. isEnabled reports the entry as on only when
 * the file opens and no line in it switches it off.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include "AtomicFile.h"
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kApplicationId = QStringLiteral("io.tellwick.Tellwick");

// An Exec argument quoted as the desktop entry specification asks.
QString quotedArgument(QString argument)
{
    // The backslash comes first in this list so that backslashes added for later characters are
    // not escaped again here. Every backslash is then doubled for the key file; e.g. a$b becomes
    // a\$b, then a\\$b on disk, which reads back as a\$b and runs as a$b.
    for (const char *special : {"\\", "\"", "`", "$"})
        argument.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    // the value itself is a string in the key file format, where a backslash is escaped again
    argument.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + argument + QLatin1Char('"');
}
} // namespace

QString Autostart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + kApplicationId + QStringLiteral(".desktop");
}

bool Autostart::isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Lines are trimmed before the comparison, so surrounding whitespace cannot hide an off
    // switch; a key written with spaces around = does not match.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool Autostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already absent counts as successfully removed.
        return !QFile::exists(path) || QFile::remove(path);
    }
    // The result of mkpath is not checked; a directory that could not be made shows up as a failed
    // write below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tellwick\nExec=%1\nIcon=%2\n"
                                         "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
                              .arg(quotedArgument(QCoreApplication::applicationFilePath()), kApplicationId);
    return AtomicFile::write(path, entry.toUtf8()).isEmpty();
}
