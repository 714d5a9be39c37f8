#pragma once
#include "LlmProvider.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <QJsonObject>

class LlmHttpExchange;

// Anthropic's messages interface: the system prompt in a field of its own, two authentication
// headers, and an empty key refused before anything is sent.
class AnthropicProvider : public LlmProvider
{
public:
    AnthropicProvider(LlmHttpExchange &exchange, QString endpoint, QString apiVersion);

    LlmProviderType providerType() const override { return LlmProviderType::anthropic; }
    QCoro::Task<QString> process(QString userText, QString systemPrompt, QString apiKey, QString modelId) override;

    static inline const QString apiVersion = QStringLiteral("2023-06-01");
    // "x-api-key" and "anthropic-version"; an empty key throws LlmError invalidApiKey.
    static QList<QPair<QByteArray, QByteArray>> authenticationHeaders(const QString &usableKey, const QString &version);

private:
    QCoro::Task<QByteArray> sendRequest(QJsonObject body, QString apiKey);
    static QString parseResponse(const QByteArray &bytes);

    QString m_endpoint;
    QString m_apiVersion;
    LlmHttpExchange &m_exchange;
};
