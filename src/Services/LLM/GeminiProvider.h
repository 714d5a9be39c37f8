#pragma once
#include "LlmProvider.h"

#include <QByteArray>
#include <QJsonObject>

class LlmHttpExchange;

// Gemini's generate-content interface: model and key travel in the URL (the key as a query
// parameter, percent-encoded), no authentication header.
class GeminiProvider : public LlmProvider
{
public:
    GeminiProvider(LlmHttpExchange &exchange, QString baseUrl);

    LlmProviderType providerType() const override { return LlmProviderType::gemini; }
    QCoro::Task<QString> process(QString userText, QString systemPrompt, QString apiKey, QString modelId) override;

    static QJsonObject buildRequestBody(const QString &userText, const QString &systemPrompt, int maxOutputTokens);

private:
    QCoro::Task<QByteArray> sendRequest(QJsonObject body, QString apiKey, QString modelId);
    static QString parseResponse(const QByteArray &bytes);

    QString m_baseUrl;
    LlmHttpExchange &m_exchange;
};
