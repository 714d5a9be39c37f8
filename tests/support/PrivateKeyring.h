#pragma once
#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>

#include <memory>

// A session bus of its own with a GNOME keyring on it, for tests that break the keyring: lock it,
// stop it, restart it or take it away. The bus activates nothing, so no unlock prompt can ever
// be shown (a prompt fails at once, as when it is dismissed) and a stopped keyring stays away.
// useInThisProcess() must come before this process first talks to its session bus.
class PrivateKeyring
{
public:
    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    bool isRunning() const { return m_bus.isRunning(); }
    QString busAddress() const { return m_bus.address(); }
    void useInThisProcess() const;
    // The environment of a program that uses this keyring.
    QProcessEnvironment environment() const { return m_bus.environment(); }

    // The keyring daemon on the bus with its login collection unlocked (same files each time).
    bool startDaemon();
    void killDaemon();
    void pauseDaemon();  // SIGSTOP: it keeps its name on the bus and never answers
    void resumeDaemon(); // SIGCONT
    // Locks the login collection through the Secret Service API.
    bool lockLoginCollection() const;
    // Unlocks it with its password, as the user does in a keyring manager: the keyring stays on
    // the bus all along, so a client learns of it only by trying again.
    bool unlockLoginCollection() const;
    // Stores an item with these attributes in a second collection of the keyring, which is then
    // locked: a secret the user keeps in another keyring, unreadable until it is unlocked.
    bool storeInLockedCollection(const QMap<QString, QString> &attributes, const QByteArray &secret) const;

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<QProcess> m_daemon;
};
