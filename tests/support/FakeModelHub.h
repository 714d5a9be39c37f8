#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// The model hub cannot be reached from here (no internet), so tests talk to this stand-in: an
// HTTP server on 127.0.0.1 and a free port, in this process, that answers like the hub.
// <repo>/resolve/main/<file> redirects to /cdn/<repo>/<file>, which serves the file's body, in
// 64 KiB pieces, whole or broken off half-way. Files it was not given answer 404.
class FakeModelHub
{
public:
    enum class Mode {
        whole,
        notFound,
        truncated, // the connection closes after half of the announced length
        stall,     // half, then silence until release() or the end of the server
    };

    FakeModelHub();
    ~FakeModelHub();
    FakeModelHub(const FakeModelHub &) = delete;
    FakeModelHub &operator=(const FakeModelHub &) = delete;

    // http://127.0.0.1:<port>, for HF_ENDPOINT.
    QString endpoint() const;
    // `file` is "<organisation>/<repository>/<file name>".
    void setFile(const QString &file, const QByteArray &body, Mode mode = Mode::whole);
    void setMode(const QString &file, Mode mode);
    // Ends the stalled answers.
    void release();

    // "<organisation>/<repository>/<file name>" of every resolve request so far, in order.
    QStringList requests() const;
    int requestCount(const QString &file) const;
    void clearRequests();

private:
    struct Entry
    {
        QByteArray body;
        Mode mode = Mode::whole;
    };
    void serve(const std::string &file, void *response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    QHash<QString, Entry> m_files;
    QStringList m_requests;
};
