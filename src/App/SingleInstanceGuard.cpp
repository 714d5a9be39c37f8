#include "SingleInstanceGuard.h"

#include "Models/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &name, QObject *parent)
    : QObject(parent)
    , m_socketPath(runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".socket"))
    , m_lock(runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"))
{
    m_lock.setStaleLockTime(0); // a lock whose process is gone is stale, however young
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::claim()
{
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError) {
            if (!askRunningInstance())
                qCWarning(lcMainViewModel, "起動中のインスタンスに接続できません: %s", qUtf8Printable(m_socketPath));
            return false;
        }
        qCWarning(lcMainViewModel, "単一起動ロックを作成できません: %s", qUtf8Printable(m_socketPath));
        return false;
    }
    // We hold the lock: a socket left by a crashed instance is ours to replace.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcMainViewModel, "単一起動ソケットを開けません: %s", qUtf8Printable(m_server->errorString()));
        return true; // still the only instance; later starts will not reach it
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is dropped.
                if (peer->canReadLine() && peer->readLine(64) == kShow)
                    emit showRequested();
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstanceGuard::askRunningInstance()
{
    // The running instance may still be starting: try for a moment before giving up.
    for (int attempt = 0; attempt < 40; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(250)) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(500);
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}
