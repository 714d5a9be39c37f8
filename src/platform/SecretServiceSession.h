#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

// What the keychain library cannot tell by itself about the desktop's Secret Service: whether an
// item it did not find is really missing or only locked away, and a way to drop the library's
// cached connection to a keyring daemon that has since restarted.
class SecretServiceSession
{
public:
    enum class ItemState {
        missing,     // no such item
        readable,    // the item exists in an unlocked collection
        locked,      // the item exists, but its collection is locked
        unavailable, // no Secret Service answers on the session bus
    };

    // Asks the Secret Service (SearchItems) about the item the keychain library stores for
    // `service` and `account`. Never waits longer than `timeout`.
    static QCoro::Task<ItemState> itemState(QString service, QString account, std::chrono::milliseconds timeout);

    // Forgets the cached service proxy and its encryption session, so that the next keychain
    // call opens a fresh one. Without this, every call after a daemon restart fails with "the
    // session does not exist" until the program restarts.
    static void reset();
};
