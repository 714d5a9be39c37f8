/*
 * Runs an HTTP server on a background thread that records every GET, POST, PUT and DELETE. It
 * answers each with the reply the test set for that path, or with the default reply. Records and
 * replies share one mutex with the stop flag, which lets silent or delayed replies end early when
 * the server is destroyed.
 */
#include "LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <chrono>
#include <stdexcept>

bool LoopbackHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        // Header names are compared without regard to case, and the first matching header wins.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer() : m_server(std::make_unique<httplib::Server>())
{
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(&req, &res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    // one request per connection: a client's idle keep-alive connection would hold up stop()
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // A port of 0 or below is taken as a failure to bind.
    if (m_port <= 0)
        throw std::runtime_error("loopback server: no free port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::yield();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        // The flag is set under the lock and then signalled, so a handler waiting in handle()
        // returns before stop() and join(); a silent reply would otherwise keep join() waiting
        // forever.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_server->stop();
    m_thread.join();
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LoopbackHttpServer::setReply(const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_defaultReply = reply;
}

void LoopbackHttpServer::setReply(const QByteArray &path, const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.insert(path, reply);
}

LoopbackHttpServer::Reply LoopbackHttpServer::json(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::chatReply(const QString &content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    // Builds {"choices":[{"message":{"role":"assistant","content":content}}]} with status 200.
    return json(200, QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}).toJson());
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void LoopbackHttpServer::handle(const void *request, void *response)
{
    const auto &req = *static_cast<const httplib::Request *>(request);
    auto &res = *static_cast<httplib::Response *>(response);

    Request recorded;
    recorded.method = QByteArray::fromStdString(req.method);
    // Falls back to the path when the raw target is empty.
    recorded.target = QByteArray::fromStdString(req.target.empty() ? req.path : req.target);
    for (const auto &[name, value] : req.headers)
        recorded.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    recorded.body = QByteArray::fromStdString(req.body);

    std::unique_lock lock(m_mutex);
    m_requests.append(recorded);
    // The lookup is by exact path; any other path gets the default reply.
    const Reply reply = m_replies.value(QByteArray::fromStdString(req.path), m_defaultReply);
    // A silent reply holds this server thread, and its connection, until the destructor sets
    // m_stopped, and it sets no reply of its own.
    if (reply.silent) {
        m_stopping.wait(lock, [this] { return m_stopped; });
        return;
    }
    // The delay ends early once the server is being destroyed.
    if (reply.delayMs > 0)
        m_stopping.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopped; });
    // The lock is dropped before the response is built, so other handlers and test calls are not
    // held up.
    lock.unlock();

    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.toStdString(), value.toStdString());
    res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}
