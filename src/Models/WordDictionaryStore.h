#pragma once
#include "WordDictionaryEntry.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The word dictionary's own file, WordDictionary.json beside the settings file: a JSON array of
// the entries' records. A dictionary can hold a hundred thousand entries, so it is kept out of
// the settings file (which is rewritten whole on every save) and written in the background.
//
// The list is held in memory as one shared, unchanging object per version: every reader of an
// unchanged file gets the same object, and a write replaces it at once for every reader of this
// process. Writes go to disk on one background thread in the order they were made, each as an
// atomic replacement of the file; a write that is still waiting is replaced by a newer one of
// the same file. A file changed by another program is read again at the next read. When the
// newest write of a file fails, every reader gets what the file holds again, and
// WordDictionaryWrites tells of every write's end.
//
// Thread-safe. Files are named by path, so a process can use several.
class WordDictionaryStore
{
public:
    using Entries = std::shared_ptr<const QList<WordDictionaryEntry>>;

    enum class State { absent, loaded, undecodable };
    struct Read
    {
        State state = State::absent;
        // never null; empty unless loaded
        Entries entries;
    };

    static Read read(const QString &path);
    // Holds `entries` as the list of `path` from now on and queues the write of the file. The
    // write's number: writes are numbered in the order they are made, across all files.
    static quint64 write(const QString &path, Entries entries);
    // The file of the last unreadable read, handed out once per file and process: the one
    // message that tells the user (the file stays as it is until moveAside()).
    static std::optional<QString> takeUnreadable();
    // Waits until every write queued so far has landed. False when the last one that failed is
    // newer than the last one that succeeded; error then says why in the user's words.
    static bool flush(QString *error = nullptr);
    // Moves an undecodable file out of the way of the next write, to "<path>.undecodable" (or
    // "<path>.undecodable2", ...: an earlier one is never replaced). The new name, or empty.
    static QString moveAside(const QString &path);

    // Lets go of a list on a worker thread: when it is the last holder of a large version, the
    // caller does not wait for the version to be freed.
    static void release(Entries entries);

    // The list as JSON, compact, in the records' own format; encoded directly (the generic
    // document encoder takes most of a second for a large dictionary).
    static QByteArray encode(const QList<WordDictionaryEntry> &entries);
    static const Entries &empty();
};
