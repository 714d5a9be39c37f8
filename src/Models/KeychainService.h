#pragma once
#include "Constants.h"
#include "LlmSettings.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

// The providers' API keys in the desktop's secret store (Secret Service: GNOME Keyring, KWallet),
// one item per account under the service name. There is no plain-text fallback: without a secret
// store nothing is saved and nothing is found. Keys never go into logs.
class KeychainService final
{
public:
    // Every owner in the program uses the application id; tests pass a name of their own.
    explicit KeychainService(QString serviceName = Constants::applicationId());

    const QString &serviceName() const { return m_serviceName; }

    // Stores the bytes under the account, replacing an existing item in place, so a failed
    // write leaves the previous key as it was. Throws KeychainError (saveFailed).
    QCoro::Task<void> save(QString account, QByteArray data) const;
    // The stored bytes; absent when there is no item. Throws KeychainError (loadFailed) when the
    // keyring cannot say: locked (its unlock prompt dismissed), absent, or silent for 5 s. Every
    // call is bounded so, and a call that fails on a stale connection is retried once afresh.
    QCoro::Task<std::optional<QByteArray>> load(QString account) const;
    // Removes the account's item; a missing item is fine and failures are ignored.
    QCoro::Task<void> remove(QString account) const;

    // The five provider keys ("OpenAIApiKey", "AnthropicApiKey", "GroqApiKey", "GeminiApiKey",
    // "CustomApiKey") filled into a copy of settings; a missing item or bytes that are not
    // UTF-8 give the empty text. Throws the first KeychainError of load().
    QCoro::Task<LlmSettings> loadApiKeys(LlmSettings settings) const;
    // Saves each non-empty key (a failed save is dropped) and removes the item of each empty one.
    QCoro::Task<void> saveApiKeys(LlmSettings settings) const;

private:
    QString m_serviceName;
};
