#pragma once
#include "Models/LlmEndpoints.h"
#include "Models/LlmProviderType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>

class LlmHttpExchange;

// The settings window's connection test: the smallest request ("Hello", at most 10 tokens) with
// the URL and key trimming of real requests, judged by its HTTP status alone. Without a key it
// still asks: the bearer header is left out (Anthropic's key header goes empty), and the
// provider's answer tells what is wrong.
class LlmConnectionProbe
{
public:
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonObject body;
    // The key as sent, masked in every error text.
    QStringList secrets;

    // Throws LlmError when real use would refuse too: a key that cannot be sent, a URL that is
    // not a usable http(s) URL, no server address, no provider.
    static LlmConnectionProbe build(LlmProviderType provider, const LlmEndpoints &endpoints, const QString &apiKey,
                                    const QString &modelId, const QString &customBaseUrl);

    // The HTTP status of the answer; throws HttpExchangeError when no answer came.
    QCoro::Task<int> send(LlmHttpExchange &exchange) const;

    // The user-facing description of a failure of build() or send(), free of the key.
    static QString describe(const std::exception &error);
};
