#include "SecretServiceUnlock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

namespace {
using namespace std::chrono_literals;

const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kCompleted = QStringLiteral("Completed");

// How long the service may take to answer one call (the prompt itself stays as long as it likes).
constexpr std::chrono::milliseconds kCallTimeout = 5s;
} // namespace

SecretServiceUnlock *SecretServiceUnlock::instance()
{
    static SecretServiceUnlock *const unlock = new SecretServiceUnlock;
    return unlock;
}

SecretServiceUnlock::SecretServiceUnlock(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(SecretServiceSession::busName, SecretServiceSession::servicePath, SecretServiceSession::serviceInterface,
                QStringLiteral("CollectionChanged"), this, SLOT(collectionChanged()));
    // a keyring daemon that ends takes its prompts with it
    auto *watcher = new QDBusServiceWatcher(SecretServiceSession::busName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SecretServiceUnlock::forgetPrompt);
}

void SecretServiceUnlock::requestUnlock(const QString &collection)
{
    if (!m_prompting)
        prompt(collection);
}

QCoro::Task<void> SecretServiceUnlock::prompt(QString collection)
{
    m_prompting = true;
    QDBusMessage unlock = QDBusMessage::createMethodCall(SecretServiceSession::busName, SecretServiceSession::servicePath,
                                                         SecretServiceSession::serviceInterface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
    auto unlocking = SecretServiceSession::call(unlock, kCallTimeout);
    const QDBusMessage reply = co_await unlocking;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        m_prompting = false;
        co_return;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    if (path == QStringLiteral("/")) {
        // nothing to ask: unlocked meanwhile
        m_prompting = false;
        checkUnlocked();
        co_return;
    }
    m_prompt = path;
    QDBusConnection::sessionBus().connect(SecretServiceSession::busName, path, kPromptInterface, kCompleted, this,
                                          SLOT(promptCompleted()));
    QDBusMessage show = QDBusMessage::createMethodCall(SecretServiceSession::busName, path, kPromptInterface, QStringLiteral("Prompt"));
    show << QString(); // no window of ours to stand over
    auto showing = SecretServiceSession::call(show, kCallTimeout);
    if ((co_await showing).type() != QDBusMessage::ReplyMessage && m_prompt == path)
        forgetPrompt();
}

void SecretServiceUnlock::promptCompleted()
{
    forgetPrompt();
    // Its "not dismissed" is no proof: a prompt that could not be shown ends so too, the
    // collection still locked.
    checkUnlocked();
}

void SecretServiceUnlock::collectionChanged()
{
    checkUnlocked();
}

QCoro::Task<void> SecretServiceUnlock::checkUnlocked()
{
    auto asking = SecretServiceSession::collectionState(SecretServiceSession::defaultCollection, kCallTimeout);
    if (co_await asking == SecretServiceSession::CollectionState::unlocked)
        emit unlocked();
}

void SecretServiceUnlock::forgetPrompt()
{
    if (!m_prompt.isEmpty())
        QDBusConnection::sessionBus().disconnect(SecretServiceSession::busName, m_prompt, kPromptInterface, kCompleted, this,
                                                 SLOT(promptCompleted()));
    m_prompt.clear();
    m_prompting = false;
}
