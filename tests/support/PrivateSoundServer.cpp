/*
 * Writes a PulseAudio startup script into a temporary folder, then starts pulseaudio with it. The
 * script first loads the native protocol on a unix socket there with anonymous access, then runs
 * the caller's lines. start() is shared by the constructor and restart(), so a restarted server
 * reads the same script and listens on the same socket. Readiness is polled with pactl info
 * against that socket, and pactl() is the class's only channel to the server.
 */
#include "PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

PrivateSoundServer::PrivateSoundServer(const QStringList &script)
{
    if (!m_dir.isValid())
        return;
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG base directory rules require XDG_RUNTIME_DIR to be owner-only.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    m_address = QStringLiteral("unix:") + socket;
    QFile file(m_dir.filePath(QStringLiteral("server.pa")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // auth-anonymous=1 lets pactl and clients connect without the cookie kept in the server's
    // private config.
    file.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.toUtf8() + '\n');
    for (const QString &line : script)
        file.write(line.toUtf8() + '\n');
    file.close();
    // Set only after the script was written. If opening failed, m_script and m_server stay empty
    // and isRunning() is false.
    m_script = file.fileName();
    start();
}

void PrivateSoundServer::start()
{
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    m_server = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    // Off the session bus: the name the shared server holds there would end this one at once.
    // Without an X display libdbus does not try to start a bus of its own either.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_server->setProcessEnvironment(env);
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -n skips the default script so only this one loads. The exit and idle options keep the
    // server up with no clients until kill().
    m_server->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("-F"), m_script, QStringLiteral("--daemonize=no"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--log-level=error")});
    if (!m_server->waitForStarted())
        return;
    const QDeadlineTimer deadline(10000);
    // Stops waiting as soon as the server exits, and gives up silently after 10 s. Callers check
    // isRunning() or pactl() themselves.
    while (!deadline.hasExpired() && isRunning() && !pactl({QStringLiteral("info")}))
        QThread::msleep(50);
}

PrivateSoundServer::~PrivateSoundServer()
{
    kill();
}

bool PrivateSoundServer::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

void PrivateSoundServer::useInThisProcess() const
{
    qputenv("PULSE_SERVER", m_address.toUtf8());
}

std::optional<QByteArray> PrivateSoundServer::pactl(const QStringList &arguments) const
{
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), m_address} + arguments);
    // Nothing on a timeout, a crash or a non-zero exit, so a killed server reads as std::nullopt.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

void PrivateSoundServer::restart()
{
    kill();
    start();
}

void PrivateSoundServer::kill()
{
    if (!m_server)
        return;
    // kill() rather than terminate(), so the server gets no chance to clean up, as in a crash.
    m_server->kill();
    m_server->waitForFinished();
    m_server.reset();
}
