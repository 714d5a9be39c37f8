#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// An HTTP server on 127.0.0.1 and a free port, in this process, standing in for the internet
// services a test cannot reach. It records every request as received and answers each path with
// a scripted reply: a status, headers and body, or silence until the server stops.
class LoopbackHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const; // name without regard to case
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false; // never answer; the client has to give up
        int delayMs = 0;     // answer only after this long (a provider at work)
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return m_port; }
    // http://127.0.0.1:<port> followed by path.
    QUrl url(const QString &path = {}) const;

    // The reply for every path without a reply of its own.
    void setReply(const Reply &reply);
    // The reply for one path (without query).
    void setReply(const QByteArray &path, const Reply &reply);
    static Reply json(int status, const QByteArray &body);
    // A successful OpenAI-style chat-completions answer whose one message says `content`.
    static Reply chatReply(const QString &content);

    QList<Request> requests() const;
    void clearRequests();

private:
    void handle(const void *request, void *response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    Reply m_defaultReply;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
};
