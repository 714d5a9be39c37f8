#pragma once
#include "SecretServiceSession.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// The unlock of a Secret Service collection that a key of this process met locked: asked for with
// at most one unlock prompt of ours at a time, whoever met the lock (a read or a write of a key),
// and told however it comes (that prompt, a keyring manager, another program's prompt, an Unlock
// call), as the service's CollectionChanged signal says. A prompt of ours stays until the user
// answers it, even when the collection was unlocked another way meanwhile: GNOME Keyring 42 aborts
// when a prompt is dismissed while on screen. Main thread.
class SecretServiceUnlock : public QObject
{
    Q_OBJECT
public:
    // The one of this process, never destroyed: it watches from its first use on.
    static SecretServiceUnlock *instance();

    // Shows the service's unlock prompt for the collection, unless one of ours is open already.
    void requestUnlock(const QString &collection = SecretServiceSession::defaultCollection);

signals:
    // The default collection, where the keychain library stores items, was found unlocked, after
    // a collection changed or after our prompt ended.
    void unlocked();

private slots:
    void collectionChanged();
    void promptCompleted();

private:
    explicit SecretServiceUnlock(QObject *parent = nullptr);
    QCoro::Task<void> prompt(QString collection);
    QCoro::Task<void> checkUnlocked();
    void forgetPrompt();

    bool m_prompting = false; // from the Unlock call until our prompt has completed
    QString m_prompt;         // its object path, once shown
};
