#pragma once
#include "PrivateDisplay.h"
#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>

#include <memory>

// A session bus of its own with a GNOME keyring on it, for tests that break the keyring: lock it,
// stop it, restart it or take it away. The bus activates nothing, so a stopped keyring stays away
// and no unlock prompt is shown (a prompt fails at once, as when it is dismissed) unless a test
// starts the desktop's prompter. useInThisProcess() must come before this process first talks to
// its session bus.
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
    // The same, with the X server of its prompts as this process's display, as a desktop program
    // has it; false when that server cannot be started. Before this process first talks to an X
    // server too.
    bool useInThisProcessWithItsDisplay();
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

    // The desktop's prompter (gcr's, as GNOME has) on this bus and the X server of prompterDisplay(),
    // until stopPrompter(): the keyring's unlock prompts show as windows nobody answers. Every
    // prompt shown on the bus from then on is followed (Prompt calls and their Completed signals).
    bool startPrompter();
    void stopPrompter();
    // Prompts shown and not completed yet; the most there were at once since startPrompter().
    int promptsOpen();
    int mostPromptsOpenAtOnce();
    // The X server where the prompts show (for DISPLAY), one of the keyring's own for its whole
    // life: a prompt takes the keyboard of its display, which tests running beside this one type
    // on. A process that uses it as its display sees the prompts as a desktop's programs do.
    // Empty when Xvfb cannot be started.
    QString prompterDisplay();

private:
    void followPrompts();

    PrivateSessionBus m_bus;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<PrivateDisplay> m_prompterDisplay;
    std::unique_ptr<QProcess> m_prompter;
    std::unique_ptr<QProcess> m_monitor; // dbus-monitor of the prompts
    QByteArray m_monitored;              // its output not yet read as whole lines
    QSet<QString> m_openPrompts;         // their object paths
    int m_mostOpen = 0;
};
