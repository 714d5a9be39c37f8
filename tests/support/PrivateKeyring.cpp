#include "PrivateKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace {
bool busCall(const QString &address, const QStringList &arguments)
{
    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    send.setProcessEnvironment(env);
    send.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
    return send.waitForFinished(5000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}
} // namespace

PrivateKeyring::PrivateKeyring()
{
    if (!m_dir.isValid())
        return;
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_busAddress = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>"
                 + m_busAddress.toUtf8()
                 + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!m_bus->waitForStarted())
        return;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !busCall(m_busAddress, {QStringLiteral("--dest=org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus.GetId")}))
        QThread::msleep(50);
}

PrivateKeyring::~PrivateKeyring()
{
    killDaemon();
    if (m_bus) {
        m_bus->terminate();
        if (!m_bus->waitForFinished(3000))
            m_bus->kill();
        m_bus->waitForFinished();
    }
}

bool PrivateKeyring::isRunning() const
{
    return m_bus && m_bus->state() == QProcess::Running;
}

void PrivateKeyring::useInThisProcess() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
}

bool PrivateKeyring::startDaemon()
{
    killDaemon();
    m_daemon = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DISPLAY"));
    m_daemon->setProcessEnvironment(env);
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon->waitForStarted())
        return false;
    // an empty password would not create the login collection
    m_daemon->write("throwaway-password");
    m_daemon->waitForBytesWritten(5000);
    m_daemon->closeWriteChannel();
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (busCall(m_busAddress, {QStringLiteral("--dest=org.freedesktop.secrets"),
                                   QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                   QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                   QStringLiteral("string:org.freedesktop.Secret.Collection"),
                                   QStringLiteral("string:Locked")}))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivateKeyring::killDaemon()
{
    if (!m_daemon)
        return;
    resumeDaemon();
    m_daemon->kill();
    m_daemon->waitForFinished();
    m_daemon.reset();
}

void PrivateKeyring::pauseDaemon()
{
    if (m_daemon)
        ::kill(pid_t(m_daemon->processId()), SIGSTOP);
}

void PrivateKeyring::resumeDaemon()
{
    if (m_daemon)
        ::kill(pid_t(m_daemon->processId()), SIGCONT);
}

bool PrivateKeyring::lockLoginCollection() const
{
    return busCall(m_busAddress, {QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                  QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                  QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
}
