#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One Tellwick per user session. The first instance holds a lock file and listens on a local
// socket in the user's runtime folder; a later start asks it to show its window and ends.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    // name: the lock file's and socket's base name in the runtime folder.
    explicit SingleInstanceGuard(const QString &name, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process is now the session's instance. False when another instance runs
    // (it has been asked to show its window) or no instance could be set up.
    bool claim();
    QString socketPath() const { return m_socketPath; }

signals:
    void showRequested();

private:
    bool askRunningInstance();

    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
