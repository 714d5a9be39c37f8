/*
 * Finds out why a folder refuses data by trying a write. failure() creates a uniquely named file
 * with mkstemp, writes the requested number of newline bytes, syncs, then closes and removes it.
 * cause() turns the first errno met into text the user can act on, with the system's message in
 * brackets.
 */
#include "WriteProbe.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

QString WriteProbe::cause(int error)
{
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空き容量が足りません (%1)").arg(system);
    case EACCES:
    case EPERM:
        return QStringLiteral("書き込む権限がありません (%1)").arg(system);
    case EROFS:
        return QStringLiteral("読み取り専用の場所です (%1)").arg(system);
    case EFBIG:
        return QStringLiteral("ファイルの大きさが上限を超えました (%1)").arg(system);
    default:
        // Any other code gives the system text alone.
        return system;
    }
}

QString WriteProbe::failure(const QString &folder, qint64 bytes)
{
    QByteArray path = QFile::encodeName(folder) + "/.write-probe-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return cause(errno);
    // Blocks are capped at 1 << 20 bytes. For bytes = 3,000,000 the loop writes 1,048,576 twice,
    // then 902,848. With bytes at zero or less, nothing is written and only creation and fsync are
    // tried.
    std::vector<char> block(std::size_t(std::min<qint64>(bytes, 1 << 20)), '\n');
    int error = 0;
    for (qint64 left = bytes; left > 0 && !error;) {
        const ssize_t n = ::write(fd, block.data(), std::size_t(std::min<qint64>(left, qint64(block.size()))));
        // EINTR and short writes retry the rest, and any other error ends the loop.
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            left -= n;
    }
    // fsync forces the data out, so a failure that only shows when data is flushed is caught too.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(path.constData());
    return error ? cause(error) : QString();
}
