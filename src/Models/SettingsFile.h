#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// The settings file itself, below the key-value store: what happens when the file on disk cannot
// be used as it is.
//
// The file is damaged when it cannot be read as a file (a folder, a link to nowhere, no
// permission), when Qt's own reader of the format reports an error in it (a line that is neither
// a section, a ";" comment nor key=value, a section without its "]"), or when its end is cut
// short: it ends inside an open quote, or a typed value of its last line ("@ByteArray(",
// "@Variant(", ...) lacks its closing bracket. Everything QSettings writes passes; whatever else
// Qt reads completely (CR line ends, continued lines, stray bytes in a value) passes too.
//
// A damaged file is never rewritten over: before the store first uses it in this process it is
// moved aside as "<file>.damaged-<yyyy-MM-dd>" (a second one of the same day gets "-2", "-3",
// ...), and the store starts from defaults. A damaged file that could not be moved (a read-only
// folder), or that another program damages later, is copied there before the first write that
// lands, which keeps what Qt could read and drops the rest. Thread-safe.
class SettingsFile
{
public:
    // Checks `fileName` once per process and moves it aside when it is damaged; the new name when
    // it was moved now.
    static std::optional<QString> secure(const QString &fileName, QDate today = QDate::currentDate());
    // The name a damaged file was moved to at its first use in this process, handed out once (for
    // the one status line that tells the user).
    static std::optional<QString> takeMovedAside();

    // Before the store writes the file: when it is not the version this process last read whole
    // or wrote (another program changed it, or it was damaged at the start and stayed), and it is
    // damaged now, a copy of it goes aside first; one that cannot be made is tried again before
    // the next write. The copy's name when one was made.
    static std::optional<QString> keepDamagedCopy(const QString &fileName, QDate today = QDate::currentDate());
    // After the store has written the file: its new version is this process's own.
    static void noteWritten(const QString &fileName);
    // The name of the last copy keepDamagedCopy made, handed out once.
    static std::optional<QString> takeCopiedAside();

    // Whether content reads as a whole settings file by the rule above.
    static bool parses(const QByteArray &content);

    // The system's reason why the folder of `fileName` takes no file now ("No space left on
    // device", "Permission denied", ...); empty when a trial write succeeds.
    static QString writeFailure(const QString &fileName);
};
