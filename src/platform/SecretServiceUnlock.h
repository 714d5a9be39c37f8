#pragma once
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// The unlock of the Secret Service's default collection, where the keychain library stores
// items: asked for with at most one unlock prompt of ours at a time, and told however it comes
// (that prompt, a keyring manager, another program's prompt, an Unlock call), as the service's
// CollectionChanged signal says. A prompt of ours stays until the user answers it, even when the
// collection was unlocked another way meanwhile: GNOME Keyring 42 aborts when a prompt is
// dismissed while on screen. Main thread.
class SecretServiceUnlock : public QObject
{
    Q_OBJECT
public:
    explicit SecretServiceUnlock(QObject *parent = nullptr);

    // Shows the service's unlock prompt for the collection, unless one of ours is open already.
    void requestUnlock();

signals:
    // The default collection was found unlocked, after it changed or after our prompt ended.
    void unlocked();

private slots:
    void collectionChanged();
    void promptCompleted();

private:
    QCoro::Task<void> prompt();
    QCoro::Task<void> checkUnlocked();
    void forgetPrompt();

    bool m_prompting = false; // from the Unlock call until our prompt has completed
    QString m_prompt;         // its object path, once shown
};
