#pragma once
#include <QDBusMessage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

// What the keychain library cannot tell by itself about the desktop's Secret Service: whether an
// item is there, readable or locked away, whether a collection (the one it writes to) is locked,
// and a way to drop the library's cached connection to a keyring daemon that has since restarted.
class SecretServiceSession
{
public:
    enum class ItemState {
        missing,     // no such item
        readable,    // the item exists in an unlocked collection
        locked,      // the item exists, but its collection is locked
        unavailable, // no Secret Service on the session bus
        silent,      // the Secret Service did not answer in time
    };
    struct Item
    {
        ItemState state;
        QString lockedCollection; // locked: the collection that holds it
    };
    enum class CollectionState {
        unlocked,
        locked,
        silent,  // the Secret Service did not answer in time
        unknown, // no Secret Service on the bus, or it cannot say (no such collection, no default one yet)
    };

    // The service's name on the session bus, its object and interface.
    static inline const QString busName = QStringLiteral("org.freedesktop.secrets");
    static inline const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
    static inline const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
    // The collection the keychain library stores new items in (the service's default alias).
    static inline const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

    // Asks the Secret Service (SearchItems) about the item the keychain library stores for
    // `service` and `account`. Never waits longer than `timeout`.
    static QCoro::Task<Item> itemState(QString service, QString account, std::chrono::milliseconds timeout);
    // Whether the collection is locked (its Locked property). Never waits longer than `timeout`.
    static QCoro::Task<CollectionState> collectionState(QString collection, std::chrono::milliseconds timeout);

    // One call on the session bus: its reply, or the error it met, within `timeout`.
    static QCoro::Task<QDBusMessage> call(QDBusMessage message, std::chrono::milliseconds timeout);

    // Forgets the cached service proxy and its encryption session, so that the next keychain
    // call opens a fresh one. Without this, every call after a daemon restart fails with "the
    // session does not exist" until the program restarts.
    static void reset();
};
