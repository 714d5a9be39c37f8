#include "KeychainWrites.h"

#include "KeychainService.h"
#include "LlmProviderInfo.h"
#include "Log.h"

#include "platform/SecretServiceUnlock.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <qt6keychain/keychain.h>

namespace {
using namespace std::chrono_literals;

// How long a keyring that did not answer, or was not on the bus, is left alone before its keys
// are tried again: far above the bound of one keychain call, so that a hung daemon is not flooded
// with calls, and twice as long after each try in vain, so that a desktop without any secret
// store does not fill the log.
constexpr std::chrono::milliseconds kFirstRetry = 15s;
constexpr std::chrono::milliseconds kLongestRetry = 10min;

// The names a secret store takes on the session bus when it starts: the Secret Service (GNOME
// Keyring, KeePassXC, KWallet 6) and KDE's wallet daemons.
const QStringList kStoreNames = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                 QStringLiteral("org.kde.kwalletd6")};

QString slotOf(const QString &service, const QString &account)
{
    return service + u'\n' + account;
}

// A failure that may pass by itself: the keyring did not answer, or was not on the bus. A refusal
// waits for the user (trying it on a timer would ask again and again), a locked keyring for its
// unlock.
bool unanswered(qint32 status)
{
    return status == KeychainError::timedOutStatus || status == QKeychain::NoBackendAvailable;
}

QString providerName(const QString &account)
{
    for (const LlmProviderInfo &info : LlmProviderInfo::allProviders()) {
        if (KeychainService::account(info.type) == account)
            return info.displayName;
    }
    return account;
}
} // namespace

KeychainWrites *KeychainWrites::instance()
{
    // never destroyed: a write may still be under way while the process ends
    static KeychainWrites *const writes = new KeychainWrites;
    return writes;
}

KeychainWrites::KeychainWrites() : m_retryDelay(kFirstRetry)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetry);
        retry(Failures::unanswered);
    });
    // watched from the start: an unlock is never missed
    connect(SecretServiceUnlock::instance(), &SecretServiceUnlock::unlocked, this, [this] { retry(Failures::locked); });
}

void KeychainWrites::write(const QString &service, const QString &account, const QString &key)
{
    Pending &pending = m_pending[slotOf(service, account)];
    pending.service = service;
    pending.account = account;
    pending.key = key;
    ++pending.version;
    enqueue(pending);
    // the keyring answers again, it seems: the keys it missed go with this one
    retryFailed();
}

std::optional<QString> KeychainWrites::pendingKey(const QString &service, const QString &account) const
{
    const auto it = m_pending.constFind(slotOf(service, account));
    if (it == m_pending.cend())
        return std::nullopt;
    return it->key;
}

void KeychainWrites::retryFailed()
{
    retry(Failures::all);
}

void KeychainWrites::retry(Failures which)
{
    for (Pending &pending : m_pending) {
        // one queued or being written again has its outcome coming
        if (!pending.failedStatus || pending.queued || pending.writing)
            continue;
        if (which == Failures::all || (which == Failures::unanswered && unanswered(*pending.failedStatus))
            || (which == Failures::locked && *pending.failedStatus == KeychainError::lockedStatus))
            enqueue(pending);
    }
}

void KeychainWrites::enqueue(Pending &pending)
{
    if (pending.queued)
        return;
    pending.queued = true;
    m_queue.append(slotOf(pending.service, pending.account));
    if (!m_running)
        writeQueued();
}

bool KeychainWrites::isWriting(const QString &service) const
{
    for (const Pending &pending : m_pending) {
        if (pending.service == service && (pending.queued || pending.writing))
            return true;
    }
    return false;
}

QString KeychainWrites::failure(const QString &service) const
{
    const Pending *newest = nullptr;
    for (const Pending &pending : m_pending) {
        if (pending.service == service && !pending.failure.isEmpty() && (!newest || pending.failureOrder > newest->failureOrder))
            newest = &pending;
    }
    return newest ? newest->failure : QString();
}

QCoro::Task<void> KeychainWrites::writeQueued()
{
    m_running = true;
    while (!m_queue.isEmpty()) {
        const QString slot = m_queue.takeFirst();
        const auto it = m_pending.find(slot);
        if (it == m_pending.end() || !it->queued)
            continue;
        it->queued = false;
        it->writing = true;
        const KeychainService keychain(it->service);
        const QString account = it->account;
        const QString key = it->key;
        const quint64 version = it->version;
        std::optional<KeychainError> failure;
        if (key.isEmpty()) {
            failure = co_await keychain.remove(account);
        } else {
            try {
                co_await keychain.save(account, key.toUtf8());
            } catch (const KeychainError &error) {
                failure = error; // the keychain store has logged it, without the key
            }
        }
        written(slot, version, failure);
    }
    m_running = false;
}

void KeychainWrites::written(const QString &slot, quint64 version, const std::optional<KeychainError> &failure)
{
    const auto it = m_pending.find(slot);
    if (it == m_pending.end())
        return;
    it->writing = false;
    // a newer key for the account is queued: its outcome is the one that counts
    if (it->version == version) {
        if (!failure) {
            m_pending.erase(it);
            m_retryDelay = kFirstRetry;
        } else {
            const QString text = it->key.isEmpty()
                ? QStringLiteral("%1 のAPIキーをキーチェーンから削除できませんでした: %2。次の保存か、このウィンドウを閉じるときにもう一度削除します")
                : QStringLiteral("%1 のAPIキーをキーチェーンに保存できませんでした: %2。次の保存か、このウィンドウを閉じるときにもう一度保存します");
            it->failedStatus = failure->status();
            it->failure = text.arg(providerName(it->account), failure->cause());
            it->failureOrder = ++m_failures;
            watchTheBus();
            scheduleRetry();
        }
    }
    emit writeEnded();
}

void KeychainWrites::scheduleRetry()
{
    if (m_retryTimer.isActive())
        return;
    for (const Pending &pending : std::as_const(m_pending)) {
        if (pending.failedStatus && unanswered(*pending.failedStatus)) {
            m_retryTimer.start(m_retryDelay);
            return;
        }
    }
}

void KeychainWrites::watchTheBus()
{
    if (m_watcher)
        return;
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(QDBusConnection::sessionBus());
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    m_watcher->setWatchedServices(kStoreNames);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &KeychainWrites::retryFailed);
}

QCoro::Task<void> KeychainWrites::finishBeforeQuit(std::chrono::milliseconds bound)
{
    retryFailed();
    co_await KeychainService::writesFinished(bound);
    for (const Pending &pending : std::as_const(m_pending)) {
        const QString cause = pending.failedStatus ? KeychainError(KeychainError::saveFailed, *pending.failedStatus).cause()
                                                   : QStringLiteral("キーリングが応答しません");
        const QString line = pending.key.isEmpty() ? QStringLiteral("APIキーをキーチェーンから削除できないまま終了します: %1 (%2)")
                                                   : QStringLiteral("APIキーをキーチェーンに保存できないまま終了します: %1 (%2)");
        qCWarning(lcKeychain).noquote() << line.arg(pending.account, cause);
    }
}
