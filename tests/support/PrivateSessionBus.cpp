/*
 * Writes a session-bus configuration with one unix-socket listen address into a temporary folder
 * and runs dbus-daemon with it, then waits until the bus answers GetId. Other helpers reach the
 * bus through environment(), call() and waitFor(), which all run dbus-send, and keep their
 * programs' files under folder(). A failed folder, config or start leaves isRunning() false.
 */
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_dir.isValid())
        return;
    m_address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    // The policy lets any connection own any name, send anywhere and eavesdrop, so dbus-monitor
    // can watch others' messages. No servicedir is listed, so the bus has nothing to activate.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>"
                 + m_address.toUtf8()
                 + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!m_bus->waitForStarted())
        return;
    waitFor({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.GetId")});
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_bus)
        stop(*m_bus);
}

void PrivateSessionBus::stop(QProcess &program)
{
    program.terminate();
    // If the program does not end within 3 s it is killed. The second wait then uses Qt's default
    // timeout, so the process is normally gone before this returns.
    if (!program.waitForFinished(3000))
        program.kill();
    program.waitForFinished();
}

bool PrivateSessionBus::isRunning() const
{
    return m_bus && m_bus->state() == QProcess::Running;
}

QString PrivateSessionBus::folder(const QString &name) const
{
    // Created on demand with owner-only permissions, the mode XDG_RUNTIME_DIR needs. Repeated
    // calls return the same path.
    QDir(m_dir.path()).mkpath(name);
    const QString path = m_dir.filePath(name);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool PrivateSessionBus::call(const QStringList &arguments) const
{
    QProcess send;
    send.setProcessEnvironment(environment());
    send.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
    // A timeout, a crash or a non-zero exit all count as failure; dbus-send exits non-zero on an
    // error reply.
    return send.waitForFinished(5000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

bool PrivateSessionBus::waitFor(const QStringList &arguments) const
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (call(arguments))
            return true;
        // Polls every 50 ms. Each try can take up to 5 s, so the 10 s deadline can be overrun by
        // one call.
        QThread::msleep(50);
    }
    return false;
}
