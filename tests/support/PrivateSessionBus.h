#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A session bus of a test's own (dbus-daemon on a socket in a temporary folder) that activates
// nothing: a service is on it only while the test runs its program, so a stopped one stays away.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const;
    QString address() const { return m_address; }
    // A folder of the bus's own for the files of the programs on it.
    QString folder(const QString &name) const;
    // The environment of a program on this bus (and of nothing else's: DISPLAY is taken away).
    QProcessEnvironment environment() const;
    // One call with dbus-send (arguments after "--session --print-reply"); true when it was
    // answered without an error.
    bool call(const QStringList &arguments) const;
    // Waits (10 s at most) until a call is answered.
    bool waitFor(const QStringList &arguments) const;
    // Stops a program the test started: asked first, killed when it does not end in 3 s.
    static void stop(QProcess &program);

private:
    QTemporaryDir m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_bus;
};
