#pragma once
#include "Constants.h"
#include "KeychainError.h"
#include "LlmSettings.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

// The providers' API keys in the desktop's secret store (Secret Service: GNOME Keyring, KWallet),
// one item per account under the service name. There is no plain-text fallback: without a secret
// store nothing is saved and nothing is found. A read or write that meets a locked collection
// fails at once and asks for its unlock (SecretServiceUnlock: one prompt of ours at a time, never
// one of the keychain library's). Keys never go into logs.
class KeychainService final
{
public:
    // Every owner in the program uses the application id; tests pass a name of their own.
    explicit KeychainService(QString serviceName = Constants::applicationId());

    const QString &serviceName() const { return m_serviceName; }

    // The account of the key a provider uses ("OpenAIApiKey", "AnthropicApiKey", "GroqApiKey",
    // "GeminiApiKey", "CustomApiKey"); empty for none.
    static QString account(LlmProviderType provider);

    // Stores the bytes under the account, replacing an existing item in place, so a failed
    // write leaves the previous key as it was. Throws KeychainError (saveFailed). While the
    // Secret Service's default collection, where items go, is locked (lockedStatus) or the
    // service does not answer, it fails at once, without waiting on an unlock prompt; remove() too.
    QCoro::Task<void> save(QString account, QByteArray data) const;
    // The stored bytes; absent when the account holds no item (whichever store answers: a
    // KWallet without any Secret Service beside it says so too). Throws KeychainError
    // (loadFailed) when the store cannot say: locked (as the Secret Service tells, at once, before
    // the keychain library is asked), access refused, no store on the bus, or silent for 5 s.
    // Every call to a store is bounded so, and a call that fails on a stale connection is retried
    // once afresh.
    QCoro::Task<std::optional<QByteArray>> load(QString account) const;
    // Removes the account's item; a missing item is fine. Answers why the keyring did not confirm
    // that no item is left (saveFailed: removing is how a key is saved empty), or nothing; a
    // caller that only tidies up ignores it.
    QCoro::Task<std::optional<KeychainError>> remove(QString account) const;

    // One account's key as the application uses it: the key still on its way to the keyring
    // (KeychainWrites) when there is one, else the stored one as text. Absent when there is none
    // (a pending empty key is a removal), empty when the stored bytes are not UTF-8. Throws as
    // load(), which itself answers only what the store holds.
    QCoro::Task<std::optional<QString>> loadApiKey(QString account) const;
    // Waits until no save or removal of this process is under way, at most `bound`: quit waits
    // so that a key typed a moment before is stored rather than dropped with the process.
    static QCoro::Task<void> writesFinished(std::chrono::milliseconds bound);

    // Whether this process has seen the account hold a key (read or saved, and not removed or
    // found missing since): a store that has gone away still holds it.
    bool knownToHoldKey(const QString &account) const;

    // The five provider keys filled into a copy of settings, each account on its own: one that
    // holds no key, or cannot be read, gives the empty text.
    QCoro::Task<LlmSettings> loadApiKeys(LlmSettings settings) const;
    // Saves each non-empty key (a failed save is dropped) and removes the item of each empty one.
    QCoro::Task<void> saveApiKeys(LlmSettings settings) const;

private:
    void noteKey(const QString &account, bool held) const;

    QString m_serviceName;
};
