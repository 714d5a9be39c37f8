#pragma once
#include "LlmProvider.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <QJsonObject>

class LlmHttpExchange;

// Any server that speaks the chat-completions format (a local model server, for one). Its base
// URL is set before each request; a request reads it once, when it starts.
class OpenAICompatibleProvider : public LlmProvider
{
public:
    explicit OpenAICompatibleProvider(LlmHttpExchange &exchange);

    LlmProviderType providerType() const override { return LlmProviderType::openAICompatible; }
    const QString &baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    QCoro::Task<QString> process(QString userText, QString systemPrompt, QString apiKey, QString modelId) override;

    // The bearer header, or none when the key is empty (local servers need none).
    static QList<QPair<QByteArray, QByteArray>> authorizationHeaders(const QString &usableKey);

private:
    // No authorization header when the key is empty.
    QCoro::Task<QByteArray> sendChatCompletion(QJsonObject body, QString baseUrl, QString apiKey);

    QString m_baseUrl;
    LlmHttpExchange &m_exchange;
};
