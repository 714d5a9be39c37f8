#include "SecretServiceSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QCoro/QCoroSignal>

#include <dlfcn.h>
#include <memory>

QCoro::Task<SecretServiceSession::ItemState> SecretServiceSession::itemState(QString service, QString account,
                                                                              std::chrono::milliseconds timeout)
{
    using Attributes = QMap<QString, QString>;
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return ItemState::unavailable;
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // the attributes the keychain library gives every item it stores
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(search, int(timeout.count())));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
    if (reply.isError())
        co_return ItemState::unavailable;
    if (!reply.argumentAt<0>().isEmpty())
        co_return ItemState::readable;
    co_return reply.argumentAt<1>().isEmpty() ? ItemState::missing : ItemState::locked;
}

void SecretServiceSession::reset()
{
    // The keychain library loads libsecret at run time; reach the same copy, never a new one.
    void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using Disconnect = void (*)();
    if (auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "secret_service_disconnect")))
        disconnect();
    dlclose(library);
}
