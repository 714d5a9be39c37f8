#pragma once
#include <QByteArray>
#include <QString>

// Writes a whole file or nothing: the bytes go to a temporary file beside it, which replaces the
// file once all of them are on disk. The write is unbuffered, so that a disk that takes no more
// fails the write itself; a buffered one would fail only in the flush of QSaveFile::commit(),
// which Qt 6.4 does not count, and put a cut-short (often empty) file in place of the old one.
class AtomicFile
{
public:
    // Empty when the file was written, else why not (the system's text).
    static QString write(const QString &path, const QByteArray &bytes);
};
