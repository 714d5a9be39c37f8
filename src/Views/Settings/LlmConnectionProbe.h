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

#include <chrono>
#include <exception>

class QNetworkAccessManager;

// The settings window's connection test: the smallest request ("Hello", at most 10 tokens) to
// the provider's real endpoint with the real headers, judged by its HTTP status alone.
class LlmConnectionProbe
{
public:
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonObject body;
    // The key in every form it was sent, kept out of every text shown or logged.
    QStringList secrets;

    // Throws LlmError when the key cannot be sent or the URL is not a usable http(s) URL.
    static LlmConnectionProbe build(LlmProviderType provider, const LlmEndpoints &endpoints, const QString &apiKey,
                                    const QString &modelId, const QString &customBaseUrl);

    // The HTTP status of the answer; throws LlmError (networkError) when no answer came.
    QCoro::Task<int> send(QNetworkAccessManager &network, std::chrono::milliseconds timeout) const;

    // The user-facing description of a failure of build() or send().
    static QString describe(const std::exception &error);
};
