#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// An application's .desktop file, read far enough to start it the way a desktop launcher does:
// the program and its arguments from Exec, with the field codes expanded for an empty file list.
class DesktopEntry
{
public:
    QString name;
    QString icon;
    QString workingDirectory;
    QStringList command; // program followed by its arguments
    bool terminal = false; // Terminal=true: the program runs inside a terminal emulator

    // nullopt when the file cannot be read, is not of type Application or has no usable Exec.
    static std::optional<DesktopEntry> read(const QString &path);
    // Splits an Exec value into arguments and expands field codes; nullopt on bad quoting.
    static std::optional<QStringList> parseExec(const QString &exec, const QString &name,
                                                const QString &icon, const QString &path);
};
