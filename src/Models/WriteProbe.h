#pragma once
#include <QString>

// Why a folder takes no new data, named the way the user can act on it: a full disk, missing
// permission, a read-only file system, with the system's own text in brackets. Used where a
// library reports a failed write without its cause.
class WriteProbe
{
public:
    // Writes and removes a trial file of `bytes` in `folder`; empty when that succeeds, else
    // the cause.
    static QString failure(const QString &folder, qint64 bytes = 64 * 1024);
    // The cause text of an errno value.
    static QString cause(int error);
};
