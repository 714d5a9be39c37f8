#include "KeychainService.h"

#include "KeychainError.h"
#include "Log.h"

#include <QCoro/QCoroSignal>
#include <QStringDecoder>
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

// Each provider's account with the field that holds its key.
const std::pair<const char *, QString LlmSettings::*> kApiKeyAccounts[] = {
    {"OpenAIApiKey", &LlmSettings::openAIApiKey},   {"AnthropicApiKey", &LlmSettings::anthropicApiKey},
    {"GroqApiKey", &LlmSettings::groqApiKey},       {"GeminiApiKey", &LlmSettings::geminiApiKey},
    {"CustomApiKey", &LlmSettings::customApiKey},
};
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

QCoro::Task<LlmSettings> KeychainService::loadApiKeys(LlmSettings settings) const
{
    for (const auto &[account, field] : kApiKeyAccounts) {
        const auto data = co_await load(QLatin1String(account));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = data ? utf8.decode(*data) : QString();
        settings.*field = utf8.hasError() ? QString() : text;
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
