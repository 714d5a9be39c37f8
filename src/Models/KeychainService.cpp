#include "KeychainService.h"

#include "KeychainError.h"
#include "Log.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
// Starts the job from the event loop, after the caller is already waiting for its finished
// signal: a job that fails at once would otherwise finish before anyone listens.
template <typename JobType>
QCoro::Task<QKeychain::Error> run(JobType *job)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}
} // namespace

KeychainService::KeychainService(QString serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<void> KeychainService::save(QString account, QByteArray data) const
{
    auto *job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(account);
    job->setBinaryData(data);
    const QKeychain::Error error = co_await run(job);
    if (error != QKeychain::NoError) {
        qCCritical(lcKeychain).noquote()
            << QStringLiteral("Keychainへの保存に失敗しました: %1 (status: %2)").arg(account).arg(int(error));
        throw KeychainError(KeychainError::saveFailed, qint32(error));
    }
}

QCoro::Task<std::optional<QByteArray>> KeychainService::load(QString account) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(account);
    const QKeychain::Error error = co_await run(job);
    if (error != QKeychain::NoError) {
        if (error != QKeychain::EntryNotFound)
            qCWarning(lcKeychain).noquote()
                << QStringLiteral("Keychainから読み込めません: %1 (status: %2)").arg(account).arg(int(error));
        co_return std::nullopt;
    }
    co_return job->binaryData();
}

QCoro::Task<void> KeychainService::remove(QString account) const
{
    auto *job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(account);
    co_await run(job);
}
