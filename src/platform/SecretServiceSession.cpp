/*
 * Talks to the Secret Service over the session bus with coroutines. call() sends one message and
 * resumes when its reply or error arrives. itemState and collectionState build on it, turning
 * replies and error types into states. reset reaches the already loaded libsecret and drops its
 * cached service connection.
 */
#include "SecretServiceSession.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QCoro/QCoroSignal>

#include <dlfcn.h>
#include <memory>

QCoro::Task<QDBusMessage> SecretServiceSession::call(QDBusMessage message, std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the error reply is made locally, so callers see an ordinary error.
    if (!bus.isConnected())
        co_return message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no session bus"));
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, int(timeout.count())));
    // A call that has already finished would never emit finished again, so only an open call is
    // awaited; the watcher lives across the suspension.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

namespace {
// A call the service did not answer in time (a daemon that hangs), rather than one it is not there for.
bool unanswered(const QDBusError &error)
{
    const QDBusError::ErrorType type = error.type();
    return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}
} // namespace

QCoro::Task<SecretServiceSession::Item> SecretServiceSession::itemState(QString service, QString account,
                                                                        std::chrono::milliseconds timeout)
{
    using Attributes = QMap<QString, QString>;
    // Registers the string map for D-Bus marshalling once, on the first call.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);

    QDBusMessage search = QDBusMessage::createMethodCall(busName, servicePath, serviceInterface, QStringLiteral("SearchItems"));
    // the attributes the keychain library gives every item it stores
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
    auto searching = call(search, timeout);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = co_await searching;
    if (reply.isError())
        co_return Item{unanswered(reply.error()) ? ItemState::silent : ItemState::unavailable, {}};
    // SearchItems replies with two lists: matches in unlocked collections, then those in locked
    // ones. Any unlocked match counts as readable.
    if (!reply.argumentAt<0>().isEmpty())
        co_return Item{ItemState::readable, {}};
    const QList<QDBusObjectPath> locked = reply.argumentAt<1>();
    if (locked.isEmpty())
        co_return Item{ItemState::missing, {}};
    // an item's path is its collection's and one more element
    const QString path = locked.first().path();
    // For example, /org/freedesktop/secrets/collection/login/7 gives
    // /org/freedesktop/secrets/collection/login; only the first locked match is used.
    co_return Item{ItemState::locked, path.left(path.lastIndexOf(u'/'))};
}

QCoro::Task<SecretServiceSession::CollectionState> SecretServiceSession::collectionState(QString collection,
                                                                                        std::chrono::milliseconds timeout)
{
    QDBusMessage get = QDBusMessage::createMethodCall(busName, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Properties.Get takes the interface name, then the property.
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto asking = call(get, timeout);
    const QDBusPendingReply<QDBusVariant> reply = co_await asking;
    // Every error other than a timeout, such as an unknown collection, maps to unknown.
    if (reply.isError())
        co_return unanswered(reply.error()) ? CollectionState::silent : CollectionState::unknown;
    co_return reply.value().variant().toBool() ? CollectionState::locked : CollectionState::unlocked;
}

void SecretServiceSession::reset()
{
    // The keychain library loads libsecret at run time; reach the same copy, never a new one.
    void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only when the library is already loaded; otherwise there is no
    // cached connection to drop.
    if (!library)
        return;
    using Disconnect = void (*)();
    if (auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "secret_service_disconnect")))
        disconnect();
    // Drops only the reference taken by this dlopen.
    dlclose(library);
}
