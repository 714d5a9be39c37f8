#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A session bus of its own with a GNOME keyring on it, for tests that break the keyring: lock it,
// stop it, restart it or take it away. The bus activates nothing, so no unlock prompt can ever
// be shown (a prompt fails at once, as when it is dismissed) and a stopped keyring stays away.
// useInThisProcess() must come before this process first talks to its session bus.
class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    bool isRunning() const;
    QString busAddress() const { return m_busAddress; }
    void useInThisProcess() const;

    // The keyring daemon on the bus with its login collection unlocked (same files each time).
    bool startDaemon();
    void killDaemon();
    void pauseDaemon();  // SIGSTOP: it keeps its name on the bus and never answers
    void resumeDaemon(); // SIGCONT
    // Locks the login collection through the Secret Service API.
    bool lockLoginCollection() const;

private:
    QTemporaryDir m_dir;
    QString m_busAddress;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_daemon;
};
