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
    // gets the list the file holds again.
    void landed(const QString &path, const QString &error, bool newest);

private:
    WordDictionaryWrites() = default;
};
