#pragma once
#include "LlmProvider.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QJsonObject>

class LlmHttpExchange;

// OpenAI's chat-completions interface. The request body and reply path are shared by every
// provider of this format (Groq, OpenAI-compatible servers).
class OpenAIProvider : public LlmProvider
{
public:
    OpenAIProvider(LlmHttpExchange &exchange, QString endpoint);

    LlmProviderType providerType() const override { return m_providerType; }
    const QString &endpoint() const { return m_endpoint; }
    QCoro::Task<QString> process(QString userText, QString systemPrompt, QString apiKey, QString modelId) override;

    // "Authorization: Bearer <key>", also for an empty key: the server's answer decides.
    static QList<QPair<QByteArray, QByteArray>> authorizationHeaders(const QString &usableKey);
    static QJsonObject chatCompletionBody(const QString &userText, const QString &systemPrompt, const QString &modelId);
    static QString parseChatCompletion(const QByteArray &bytes);

protected:
    OpenAIProvider(LlmProviderType type, LlmHttpExchange &exchange, QString endpoint);

private:
    // The bearer header is sent also for an empty key: the server's answer decides.
    QCoro::Task<QByteArray> sendChatCompletion(QJsonObject body, QString apiKey);

    LlmProviderType m_providerType;
    QString m_endpoint;
    LlmHttpExchange &m_exchange;
};
