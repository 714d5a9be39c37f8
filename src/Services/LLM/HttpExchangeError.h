#pragma once
#include <QNetworkReply>
#include <QString>
#include <stdexcept>

// A request that got no usable HTTP answer (time-out, no connection, ...) or an answer that is
// not JSON. The description is built from the failure kind alone, never from Qt's error text,
// which quotes the request URL (and with it a key carried in the query).
class HttpExchangeError : public std::runtime_error
{
public:
    enum Case {
        timedOut,
        cannotConnectToHost,
        cannotFindHost,
        secureConnectionFailed,
        networkConnectionLost,
        transferFailed,
        unreadableReply, // the body is not JSON
    };

    explicit HttpExchangeError(Case c);
    static HttpExchangeError fromNetworkError(QNetworkReply::NetworkError error);

    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }

private:
    Case m_case;
};
