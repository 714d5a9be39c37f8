#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// The settings file itself, below the key-value store: what happens when the file on disk cannot
// be used as it is.
//
// A file that does not parse, cannot be read or is not a file at all is never rewritten over:
// before the store first uses it in this process it is moved aside as
// "<file>.damaged-<yyyy-MM-dd>" (a second one of the same day gets "-2", "-3", ...), and the
// store starts from defaults. Thread-safe.
class SettingsFile
{
public:
    // Checks `fileName` once per process and moves it aside when it is damaged; the new name when
    // it was moved now.
    static std::optional<QString> secure(const QString &fileName, QDate today = QDate::currentDate());
    // The name a damaged file was kept under in this process, handed out once (for the one
    // status line that tells the user).
    static std::optional<QString> takeMovedAside();

    // Whether content reads as a whole settings file: UTF-8 text whose lines are sections,
    // comments or key=value pairs with balanced quotes and complete @Type(...) values.
    static bool parses(const QByteArray &content);

    // The system's reason why the folder of `fileName` takes no file now ("No space left on
    // device", "Permission denied", ...); empty when a trial write succeeds.
    static QString writeFailure(const QString &fileName);
};
