#include "KeychainService.h"

#include "KeychainError.h"
#include "KeychainWrites.h"
#include "Log.h"

#include "platform/SecretServiceSession.h"
#include "platform/SecretServiceUnlock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <type_traits>

namespace {
using namespace std::chrono_literals;

// Saves and removals under way in this process (all on the main thread).
int g_writesUnderWay = 0;
struct WriteUnderWay
{
    WriteUnderWay() { ++g_writesUnderWay; }
    ~WriteUnderWay() { --g_writesUnderWay; }
    WriteUnderWay(const WriteUnderWay &) = delete;
    WriteUnderWay &operator=(const WriteUnderWay &) = delete;
};

// How long one keychain call may take: an unlock prompt nobody answers must not hold a dictation.
constexpr std::chrono::milliseconds kTimeout = 5s;

struct Outcome
{
    std::optional<QKeychain::Error> error; // absent: no answer in time
    QByteArray data;
};

// Starts the job from the event loop, after the caller is already waiting for its finished
// signal: a job that fails at once would otherwise finish before anyone listens. A job that
// outlives the wait deletes itself when it ends.
template <typename JobType>
QCoro::Task<Outcome> runOnce(JobType *job)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kTimeout);
    Outcome outcome;
    if (!finished)
        co_return outcome;
    outcome.error = job->error();
    if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>)
        outcome.data = job->binaryData();
    co_return outcome;
}

// One attempt, and a second on a fresh connection when the first failed for another reason than
// a missing item or a refusal: a keyring daemon that restarted meanwhile has forgotten the
// session of the first.
template <typename JobType, typename Setup>
QCoro::Task<Outcome> run(QString serviceName, Setup setup)
{
    for (int attempt = 0;; ++attempt) {
        auto *job = new JobType(serviceName);
        setup(job);
        auto running = runOnce(job);
        Outcome outcome = co_await running;
        if (attempt > 0 || !outcome.error || *outcome.error != QKeychain::OtherError)
            co_return outcome;
        SecretServiceSession::reset();
    }
}

// A key that meets a locked collection asks for its unlock, with one prompt of ours at a time,
// and is told as locked without waiting on it.
qint32 lockedStatus(const QString &collection)
{
    SecretServiceUnlock::instance()->requestUnlock(collection);
    return KeychainError::lockedStatus;
}

// The status a save or removal meets before it is tried: the collection the keychain library
// writes to is locked, or the Secret Service does not answer. The library would raise an unlock
// prompt of its own for each write and wait on it, every later call of the process queued behind
// (it runs one job at a time), so that no key could land even once the keyring is unlocked
// another way. Absent: the library is asked (without a Secret Service on the bus it finds out by
// itself: KWallet, or no store at all).
QCoro::Task<std::optional<qint32>> statusBeforeWrite()
{
    auto asking = SecretServiceSession::collectionState(SecretServiceSession::defaultCollection, kTimeout);
    switch (co_await asking) {
    case SecretServiceSession::CollectionState::locked:
        co_return lockedStatus(SecretServiceSession::defaultCollection);
    case SecretServiceSession::CollectionState::silent:
        co_return KeychainError::timedOutStatus;
    case SecretServiceSession::CollectionState::unlocked:
    case SecretServiceSession::CollectionState::unknown:
        break;
    }
    co_return std::nullopt;
}

// The status of a save or removal that failed. A keyring that is not on the bus (stopped, or not
// back yet after a restart) says so, rather than the library's "other error"; one that left the
// write waiting past its bound while the collection is locked (an unlock prompt of the library,
// the collection locked after it was asked) waits for the unlock.
QCoro::Task<qint32> failedWriteStatus(QString serviceName, QString account, Outcome outcome)
{
    if (!outcome.error) {
        auto asking = SecretServiceSession::collectionState(SecretServiceSession::defaultCollection, kTimeout);
        if (co_await asking == SecretServiceSession::CollectionState::locked)
            co_return lockedStatus(SecretServiceSession::defaultCollection);
        co_return KeychainError::timedOutStatus;
    }
    if (*outcome.error == QKeychain::OtherError) {
        auto asking = SecretServiceSession::itemState(serviceName, account, kTimeout);
        if ((co_await asking).state == SecretServiceSession::ItemState::unavailable)
            co_return QKeychain::NoBackendAvailable;
    }
    co_return qint32(*outcome.error);
}

// The status of a read that failed; absent when the item is simply missing. The Secret Service
// says what the library cannot: a locked collection whose unlock prompt was dismissed (or could
// not be shown) reads as a missing item, one locked after it was asked about makes the read wait
// past its bound, and an absent keyring reads as some other error. Where none answers (KWallet
// alone, or nothing), a missing item is missing.
QCoro::Task<std::optional<qint32>> failedReadStatus(QString serviceName, QString account, Outcome outcome)
{
    auto asking = SecretServiceSession::itemState(serviceName, account, kTimeout);
    const SecretServiceSession::Item item = co_await asking;
    if (item.state == SecretServiceSession::ItemState::locked)
        co_return lockedStatus(item.lockedCollection);
    if (!outcome.error)
        co_return KeychainError::timedOutStatus;
    if (*outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (item.state == SecretServiceSession::ItemState::unavailable && *outcome.error == QKeychain::OtherError)
        co_return QKeychain::NoBackendAvailable;
    co_return qint32(*outcome.error);
}

// Each provider's account with the field that holds its key.
const std::pair<const char *, QString LlmSettings::*> kApiKeyAccounts[] = {
    {"OpenAIApiKey", &LlmSettings::openAIApiKey},   {"AnthropicApiKey", &LlmSettings::anthropicApiKey},
    {"GroqApiKey", &LlmSettings::groqApiKey},       {"GeminiApiKey", &LlmSettings::geminiApiKey},
    {"CustomApiKey", &LlmSettings::customApiKey},
};

// Accounts this process has seen holding a key, as "<service>\n<account>".
QMutex g_keysMutex;
QSet<QString> g_keysHeld; // guarded by g_keysMutex
} // namespace

KeychainService::KeychainService(QString serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<void> KeychainService::save(QString account, QByteArray data) const
{
    const WriteUnderWay underWay;
    auto checking = statusBeforeWrite();
    std::optional<qint32> status = co_await checking;
    if (!status) {
        auto setup = [&](QKeychain::WritePasswordJob *job) {
            job->setKey(account);
            job->setBinaryData(data);
        };
        auto writing = run<QKeychain::WritePasswordJob>(m_serviceName, setup);
        const Outcome outcome = co_await writing;
        if (outcome.error == QKeychain::NoError) {
            noteKey(account, true);
            co_return;
        }
        auto failing = failedWriteStatus(m_serviceName, account, outcome);
        status = co_await failing;
    }
    qCCritical(lcKeychain).noquote()
        << QStringLiteral("Keychainへの保存に失敗しました: %1 (status: %2)").arg(account).arg(*status);
    throw KeychainError(KeychainError::saveFailed, *status);
}

QCoro::Task<std::optional<QByteArray>> KeychainService::load(QString account) const
{
    // The Secret Service first, as for a write: the keychain library would raise its own unlock
    // prompt for an item in a locked collection and wait on it, every later call queued behind.
    auto asking = SecretServiceSession::itemState(m_serviceName, account, kTimeout);
    const SecretServiceSession::Item item = co_await asking;
    qint32 status = KeychainError::timedOutStatus;
    if (item.state == SecretServiceSession::ItemState::locked) {
        status = lockedStatus(item.lockedCollection);
    } else if (item.state != SecretServiceSession::ItemState::silent) {
        // A missing item is asked for too: the library raises no prompt for it, and may keep its
        // keys elsewhere beside a Secret Service (KWallet on a Plasma desktop).
        auto setup = [&](QKeychain::ReadPasswordJob *job) { job->setKey(account); };
        auto reading = run<QKeychain::ReadPasswordJob>(m_serviceName, setup);
        const Outcome outcome = co_await reading;
        if (outcome.error == QKeychain::NoError) {
            noteKey(account, true);
            co_return outcome.data;
        }
        auto failing = failedReadStatus(m_serviceName, account, outcome);
        const std::optional<qint32> failed = co_await failing;
        if (!failed) {
            noteKey(account, false);
            co_return std::nullopt;
        }
        status = *failed;
    }
    qCWarning(lcKeychain).noquote()
        << QStringLiteral("Keychainから読み込めません: %1 (status: %2)").arg(account).arg(status);
    throw KeychainError(KeychainError::loadFailed, status);
}

QCoro::Task<std::optional<KeychainError>> KeychainService::remove(QString account) const
{
    const WriteUnderWay underWay;
    auto checking = statusBeforeWrite();
    std::optional<qint32> status = co_await checking;
    if (!status) {
        auto setup = [&](QKeychain::DeletePasswordJob *job) { job->setKey(account); };
        auto deleting = run<QKeychain::DeletePasswordJob>(m_serviceName, setup);
        const Outcome outcome = co_await deleting;
        if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) {
            noteKey(account, false);
            co_return std::nullopt;
        }
        auto failing = failedWriteStatus(m_serviceName, account, outcome);
        status = co_await failing;
    }
    qCWarning(lcKeychain).noquote() << QStringLiteral("Keychainから削除できません: %1 (status: %2)").arg(account).arg(*status);
    co_return KeychainError(KeychainError::saveFailed, *status);
}

QCoro::Task<void> KeychainService::writesFinished(std::chrono::milliseconds bound)
{
    // Looked at on a timer: a writer with several keys starts its next write in the same turn of
    // the event loop as the last one ends, so a pause between them is never seen as the end.
    QElapsedTimer clock;
    clock.start();
    while (g_writesUnderWay > 0 && std::chrono::milliseconds(clock.elapsed()) < bound)
        co_await QCoro::sleepFor(20ms);
}

QString KeychainService::account(LlmProviderType provider)
{
    switch (provider.value()) {
    case LlmProviderType::openAI:
        return QString::fromLatin1(kApiKeyAccounts[0].first);
    case LlmProviderType::anthropic:
        return QString::fromLatin1(kApiKeyAccounts[1].first);
    case LlmProviderType::groq:
        return QString::fromLatin1(kApiKeyAccounts[2].first);
    case LlmProviderType::gemini:
        return QString::fromLatin1(kApiKeyAccounts[3].first);
    case LlmProviderType::openAICompatible:
        return QString::fromLatin1(kApiKeyAccounts[4].first);
    case LlmProviderType::none:
        break;
    }
    return {};
}

QCoro::Task<std::optional<QString>> KeychainService::loadApiKey(QString account) const
{
    // a key typed while the keyring failed is newer than what the keyring holds
    if (const std::optional<QString> pending = KeychainWrites::instance()->pendingKey(m_serviceName, account))
        co_return pending->isEmpty() ? std::nullopt : pending;
    const std::optional<QByteArray> data = co_await load(account);
    if (!data)
        co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*data);
    co_return utf8.hasError() ? QString() : text;
}

bool KeychainService::knownToHoldKey(const QString &account) const
{
    QMutexLocker lock(&g_keysMutex);
    return g_keysHeld.contains(m_serviceName + u'\n' + account);
}

void KeychainService::noteKey(const QString &account, bool held) const
{
    QMutexLocker lock(&g_keysMutex);
    if (held)
        g_keysHeld.insert(m_serviceName + u'\n' + account);
    else
        g_keysHeld.remove(m_serviceName + u'\n' + account);
}

QCoro::Task<LlmSettings> KeychainService::loadApiKeys(LlmSettings settings) const
{
    for (const auto &[account, field] : kApiKeyAccounts) {
        try {
            settings.*field = (co_await loadApiKey(QLatin1String(account))).value_or(QString());
        } catch (const KeychainError &) {
            settings.*field = QString(); // load() has logged why
        }
    }
    co_return settings;
}

QCoro::Task<void> KeychainService::saveApiKeys(LlmSettings settings) const
{
    for (const auto &[account, field] : kApiKeyAccounts) {
        const QString &key = settings.*field;
        if (key.isEmpty()) {
            co_await remove(QLatin1String(account));
            continue;
        }
        try {
            co_await save(QLatin1String(account), key.toUtf8());
        } catch (const KeychainError &) {
            // the settings window has no way to report it; save() has logged it
        }
    }
}
