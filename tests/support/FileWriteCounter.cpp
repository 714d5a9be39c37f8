/*
 * Counts atomic saves of one file by watching its folder with inotify for entries created or moved
 * in. take() drains the pending events and counts those that carry the file's name.
 */
#include "FileWriteCounter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

FileWriteCounter::FileWriteCounter(const QString &fileName) : m_name(QFileInfo(fileName).fileName())
{
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir().mkpath(folder);
    // Non-blocking, so take()'s read fails once the queue is empty instead of waiting. If setup
    // fails, m_fd stays negative and take() answers 0.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0)
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE);
}

FileWriteCounter::~FileWriteCounter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileWriteCounter::take()
{
    int writes = 0;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return writes;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && QFile::decodeName(event->name) == m_name)
                ++writes;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}
