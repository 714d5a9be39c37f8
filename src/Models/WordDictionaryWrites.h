#pragma once
#include <QObject>
#include <QString>

// Tells when a write of a word-dictionary file has ended (WordDictionaryStore writes in the
// background): receivers on other threads get it queued, in their own thread.
class WordDictionaryWrites : public QObject
{
    Q_OBJECT
public:
    static WordDictionaryWrites *instance();

signals:
    // `error` is empty when the file holds the list now, else why not, in the user's words.
    // `newest`: no later write of the file is waiting; after a failed newest write every reader
    // gets the list the file holds again. `write`: the number of the write that ended
    // (WordDictionaryStore::write); every earlier write of the file has ended too, or was
    // replaced by this one.
    void landed(const QString &path, const QString &error, bool newest, quint64 write);

private:
    WordDictionaryWrites() = default;
};
