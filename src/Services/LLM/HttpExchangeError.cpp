/*
 * Turns failed HTTP exchanges into a small set of cases, each with a fixed, translatable message.
 * describe() maps a case to its text, which serves both as the std::runtime_error message at
 * construction and as errorDescription(). fromNetworkError() folds Qt's reply errors into these
 * cases, and any code it does not list becomes transferFailed.
 */
#include "HttpExchangeError.h"

#include <QCoreApplication>

namespace {
QString describe(HttpExchangeError::Case c)
{
    // translate runs on each call, so errorDescription() follows the current translator, while
    // what() keeps the text from construction time.
    const auto tr = [](const char *text) { return QCoreApplication::translate("HttpExchangeError", text); };
    switch (c) {
    case HttpExchangeError::timedOut:
        return tr("The request timed out.");
    case HttpExchangeError::cannotConnectToHost:
        return tr("Could not connect to the server.");
    case HttpExchangeError::cannotFindHost:
        return tr("A server with the specified host name could not be found.");
    case HttpExchangeError::secureConnectionFailed:
        return tr("A secure connection to the server could not be made.");
    case HttpExchangeError::networkConnectionLost:
        return tr("The network connection was lost.");
    case HttpExchangeError::transferFailed:
        return tr("The request could not be completed.");
    case HttpExchangeError::unreadableReply:
        return tr("The reply could not be read because it is not valid JSON.");
    }
    // This is reached only for a value outside the enum, which gets an empty text.
    return {};
}
} // namespace

// what() holds the description as UTF-8 via toStdString.
HttpExchangeError::HttpExchangeError(Case c) : std::runtime_error(describe(c).toStdString()), m_case(c) {}

HttpExchangeError HttpExchangeError::fromNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    // abort() ends a reply with OperationCanceledError, so the whole-exchange timer in
    // LlmHttpExchange also reports a time-out.
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        return HttpExchangeError(timedOut);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return HttpExchangeError(cannotConnectToHost);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpExchangeError(cannotFindHost);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpExchangeError(secureConnectionFailed);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpExchangeError(networkConnectionLost);
    default:
        return HttpExchangeError(transferFailed);
    }
}

QString HttpExchangeError::errorDescription() const
{
    return describe(m_case);
}
