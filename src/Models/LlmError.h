#pragma once
#include <QString>
#include <stdexcept>

// The errors of language-model processing, each with its user-facing (Japanese) message.
class LlmError : public std::runtime_error
{
public:
    enum Case {
        invalidModel,      // 404; payload: the response body
        networkError,      // the request URL could not be formed; payload: what failed
        serverError,       // any other non-200 status; payload: status and body
        invalidApiKey,     // 401, or a key that cannot be sent
        rateLimitExceeded, // 429
        emptyResponse,
        invalidResponse,   // JSON of the wrong shape
        missingBaseUrl,
        providerNotConfigured,
    };

    static LlmError makeInvalidModel(const QString &body) { return LlmError(invalidModel, body); }
    static LlmError makeNetworkError(const QString &text) { return LlmError(networkError, text); }
    static LlmError makeServerError(int status, const QString &body) { return LlmError(serverError, body, status); }
    explicit LlmError(Case c) : LlmError(c, QString()) {}

    Case errorCase() const { return m_case; }
    // The body of invalidModel and serverError, the failure text of networkError.
    const QString &text() const { return m_text; }
    int statusCode() const { return m_status; }

    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }

    static QString describe(Case c, const QString &text = {}, int status = 0);

private:
    LlmError(Case c, const QString &text, int status = 0);

    Case m_case;
    QString m_text;
    int m_status = 0;
};
