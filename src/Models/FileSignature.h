#pragma once
#include <QString>

#include <sys/types.h>

// What identifies one version of a file on disk: a replacement made by an atomic save is a new
// inode, an edit in place changes the size or the modification time (to the nanosecond). Used
// to notice that another program has changed a file since it was last read or written.
struct FileSignature
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long seconds = 0;
    long nanoseconds = 0;

    static FileSignature of(const QString &path);
    bool operator==(const FileSignature &) const = default;
};
