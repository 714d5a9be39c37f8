/*
 * Serves files over HTTP from a background thread. Each resolve request is logged and answered
 * with a redirect to a /cdn/ path, whose handler sends the stored body. Tests fill the file table
 * with setFile or setMode and read the request log. The table, the log and the release flag share
 * one mutex, because the server thread touches them too. A stalled answer blocks a server thread
 * until release(), which the destructor calls before stopping the server.
 */
#include "FakeModelHub.h"

#include <httplib.h>

#include <chrono>

FakeModelHub::FakeModelHub() : m_server(std::make_unique<httplib::Server>())
{
    // The first capture group is organisation/repository and the second is the file name; joined
    // with a slash, they form the same key that setFile takes.
    m_server->Get(R"(/([^/]+/[^/]+)/resolve/main/(.+))",
                  [this](const httplib::Request &req, httplib::Response &res) {
                      const std::string file = req.matches[1].str() + "/" + req.matches[2].str();
                      {
                          std::lock_guard lock(m_mutex);
                          m_requests.append(QString::fromStdString(file));
                      }
                      // Every resolve is logged, even for a file the table lacks; the 404 comes
                      // only on the redirected request.
                      res.set_redirect("/cdn/" + file, 302);
                  });
    m_server->Get(R"(/cdn/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
        serve(req.matches[1].str(), &res);
    });
    // one request per connection, so the client never resends a request on a connection the
    // server has just closed (which would look like a second download)
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Listening runs on its own thread; the loop below holds the constructor back until the server
    // accepts, so a test can connect at once.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeModelHub::~FakeModelHub()
{
    // Wakes stalled content providers first; otherwise stop() and join() would wait on a server
    // thread blocked on m_wake.
    release();
    m_server->stop();
    m_thread.join();
}

QString FakeModelHub::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeModelHub::setFile(const QString &file, const QByteArray &body, Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_files.insert(file, {body, mode});
    // Re-arms stalling, so a stall set after an earlier release() waits again.
    m_released = false;
}

void FakeModelHub::setMode(const QString &file, Mode mode)
{
    std::lock_guard lock(m_mutex);
    // operator[] adds an entry with an empty body when the file was never set.
    m_files[file].mode = mode;
    m_released = false;
}

void FakeModelHub::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_wake.notify_all();
}

QStringList FakeModelHub::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeModelHub::requestCount(const QString &file) const
{
    return int(requests().count(file));
}

void FakeModelHub::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeModelHub::serve(const std::string &file, void *response)
{
    auto &res = *static_cast<httplib::Response *>(response);
    Entry entry;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.constFind(QString::fromStdString(file));
        if (it != m_files.constEnd())
            entry = *it;
        else
            entry.mode = Mode::notFound;
    }
    if (entry.mode == Mode::notFound) {
        res.status = 404;
        res.set_content("Entry not found", "text/plain");
        return;
    }
    const QByteArray body = entry.body;
    const Mode mode = entry.mode;
    res.set_content_provider(
        size_t(body.size()), "application/octet-stream",
        [this, body, mode](size_t offset, size_t, httplib::DataSink &sink) {
            // The break is checked once per piece, so the cut falls at the first 64 KiB step at or
            // past half. For a 200 KiB body, half is 100 KiB; pieces go out at offsets 0 and 64
            // KiB, and the call at 128 KiB stops, so 128 KiB arrive.
            const size_t half = size_t(body.size()) / 2;
            if (mode != Mode::whole && offset >= half) {
                if (mode == Mode::stall) {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_released; });
                }
                return false; // closes the connection short of the announced length
            }
            const size_t piece = std::min<size_t>(64 * 1024, size_t(body.size()) - offset);
            sink.write(body.constData() + offset, piece);
            return true;
        });
}
