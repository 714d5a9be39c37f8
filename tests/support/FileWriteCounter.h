#pragma once
#include <QString>

// Counts, through the kernel's inotify, how often a file is written anew the way an atomic save
// does it: a finished file appears under the name, renamed over the old one or linked in.
class FileWriteCounter
{
public:
    // Watches the file's folder, created when missing.
    explicit FileWriteCounter(const QString &fileName);
    ~FileWriteCounter();
    FileWriteCounter(const FileWriteCounter &) = delete;
    FileWriteCounter &operator=(const FileWriteCounter &) = delete;

    // Writes since construction or the previous call.
    int take();

private:
    int m_fd = -1;
    QString m_name;
};
