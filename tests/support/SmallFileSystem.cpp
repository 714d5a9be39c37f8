/*
 * Mounts a size-limited tmpfs on a folder for the object's life, so tests can drive writes into a
 * full or read-only disk. The constructor records whether mounting worked, and otherwise keeps the
 * strerror text for reason(). fill() and setReadOnly() then act on that mount, and the destructor
 * detaches it.
 */
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

SmallFileSystem::SmallFileSystem(const QString &mountPoint, qint64 bytes) : m_path(mountPoint)
{
    QDir().mkpath(mountPoint);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        == 0) {
        m_mounted = true;
    } else {
        m_reason = QStringLiteral("no small file system can be mounted here (%1)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH detaches lazily, so files a test still holds open do not block the unmount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

void SmallFileSystem::fill() const
{
    const int fd = ::open(QFile::encodeName(m_path + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::vector<char> block(4096, 'f');
    // Writes whole pages until write() returns zero or -1.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // the last partial page
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

bool SmallFileSystem::setReadOnly(bool readOnly) const
{
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs",
                   MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr)
        == 0;
}
