#pragma once
#include "PrivateSessionBus.h"

#include <QProcess>
#include <QString>

#include <memory>

// A KDE wallet (Debian's kwalletd5) on a session bus of its own, as on a Plasma desktop: its
// default wallet created and open, no prompts (no first-use wizard, no access question), and
// no Secret Service interface beside it. Programs that should use it are started with
// environment(): a KDE session, so that the keychain library picks its KWallet backend.
class PrivateWallet
{
public:
    PrivateWallet();
    ~PrivateWallet();
    PrivateWallet(const PrivateWallet &) = delete;
    PrivateWallet &operator=(const PrivateWallet &) = delete;

    // Whether kwalletd5 runs with its wallet open; reason() says why not.
    bool isRunning() const { return m_running; }
    QString reason() const { return m_reason; }
    QProcessEnvironment environment() const;
    // Whether the wallet holds an entry under the folder and key (the keychain library keeps an
    // account under the service name's folder).
    bool hasEntry(const QString &folder, const QString &key) const;

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<QProcess> m_daemon;
    bool m_running = false;
    QString m_reason;
};
