#include "SecretServiceUnlock.h"

#include "X11Windows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QCoro/QCoroTimer>

namespace {
using namespace std::chrono_literals;

const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kCompleted = QStringLiteral("Completed");

// How long the service may take to answer one call (the prompt itself stays as long as it likes).
constexpr std::chrono::milliseconds kCallTimeout = 5s;
// A prompt's window shows a moment after the prompt is asked for, which the unlock may precede:
// it is looked for this often, this many times.
constexpr std::chrono::milliseconds kLookEvery = 200ms;
constexpr int kLooks = 50;

// The unlock prompts on screen, where this process sees a desktop.
QList<quint64> promptWindows()
{
    QList<quint64> prompts;
    if (auto *windows = X11Windows::instance()) {
        for (quint64 window : windows->shownWindows()) {
            if (windows->isUnlockPrompt(window))
                prompts << window;
        }
    }
    return prompts;
}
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
    m_collection = collection;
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
    m_promptWindowKnown = X11Windows::instance() && promptWindows().isEmpty();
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
    const QString prompt = m_prompt;
    const QString collection = m_collection;
    auto asking = SecretServiceSession::collectionState(SecretServiceSession::defaultCollection, kCallTimeout);
    const bool defaultUnlocked = co_await asking == SecretServiceSession::CollectionState::unlocked;
    if (defaultUnlocked)
        emit unlocked();
    if (prompt.isEmpty() || prompt != m_prompt)
        co_return;
    bool unlockedElsewhere = defaultUnlocked;
    if (collection != SecretServiceSession::defaultCollection) {
        auto askingOurs = SecretServiceSession::collectionState(collection, kCallTimeout);
        unlockedElsewhere = co_await askingOurs == SecretServiceSession::CollectionState::unlocked;
    }
    if (unlockedElsewhere && prompt == m_prompt)
        closePrompt(prompt);
}

QCoro::Task<void> SecretServiceUnlock::closePrompt(QString prompt)
{
    // Another program's prompt on screen (ours waiting behind it) is left alone.
    if (m_closing || !m_promptWindowKnown)
        co_return;
    m_closing = true;
    for (int look = 0; look < kLooks && prompt == m_prompt; ++look) {
        const QList<quint64> shown = promptWindows();
        if (shown.size() == 1) {
            // the prompter takes it as the user's cancel, and the prompt completes
            X11Windows::instance()->close(shown.first());
            break;
        }
        co_await QCoro::sleepFor(kLookEvery);
    }
    m_closing = false;
}

void SecretServiceUnlock::forgetPrompt()
{
    if (!m_prompt.isEmpty())
        QDBusConnection::sessionBus().disconnect(SecretServiceSession::busName, m_prompt, kPromptInterface, kCompleted, this,
                                                 SLOT(promptCompleted()));
    m_prompt.clear();
    m_collection.clear();
    m_prompting = false;
}
