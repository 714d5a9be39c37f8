#pragma once
#include "KeychainError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QDBusServiceWatcher;

// The API-key writes of this process, one owner for all of them (main thread), so that a key the
// keyring refused or did not answer outlives the window it was typed in. The newest key asked
// for an account is its pending key until the keyring confirms it: the application's own reads
// of the account answer it (KeychainService::loadApiKey). Keys are written one after another in
// the order asked. A pending key that failed is written again at the next ask, when asked to
// retry (every save of the settings window, and when it closes), when a secret store appears on
// the session bus, after a while when the keyring did not answer or was not there (never on a
// timer when it refused: each attempt may raise an unlock prompt), as soon as a locked keyring is
// unlocked, whichever way (also after a read met it locked), and when the program quits.
class KeychainWrites : public QObject
{
    Q_OBJECT
public:
    static KeychainWrites *instance();

    // Asks for `key` to be stored under the service's account; empty: its item removed.
    void write(const QString &service, const QString &account, const QString &key);
    // The key the account is to hold and the keyring has not confirmed yet; empty: no key.
    std::optional<QString> pendingKey(const QString &service, const QString &account) const;
    // Writes again each failed key (one queued or being written has its outcome coming).
    void retryFailed();
    // A write of one of the service's keys is queued or under way.
    bool isWriting(const QString &service) const;
    // Why a key of the service is not in the keyring, in the user's words (the newest such
    // failure still standing, never the key); empty when there is none.
    QString failure(const QString &service) const;
    // What quitting does: writes the failed keys again, waits at most `bound` for the writes
    // under way, and logs each account whose key is still not written (the account, never the key).
    QCoro::Task<void> finishBeforeQuit(std::chrono::milliseconds bound);

signals:
    // A write has ended (stored or failed); failure() and isWriting() may have changed.
    void writeEnded();

private:
    KeychainWrites();

    struct Pending
    {
        QString service;
        QString account;
        QString key;
        quint64 version = 0;    // bumped by every ask: an older write's outcome no longer counts
        bool queued = false;    // waiting for the writer
        bool writing = false;   // the writer has it now
        std::optional<qint32> failedStatus;
        QString failure;        // the text told for the last failure, while it stands
        quint64 failureOrder = 0;
    };

    void enqueue(Pending &pending);
    QCoro::Task<void> writeQueued();
    void written(const QString &slot, quint64 version, const std::optional<KeychainError> &failure);
    enum class Failures { all, unanswered, locked };
    void retry(Failures which);
    // Retries later the failures of a keyring that did not answer or was not there.
    void scheduleRetry();
    void watchTheBus();

    QHash<QString, Pending> m_pending; // by "<service>\n<account>"
    QList<QString> m_queue;
    bool m_running = false;
    quint64 m_failures = 0;
    QTimer m_retryTimer;
    std::chrono::milliseconds m_retryDelay;
    QDBusServiceWatcher *m_watcher = nullptr;
};
