#pragma once
#include "SecretServiceSession.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// The unlock of a Secret Service collection that a key of this process met locked: asked for with
// at most one unlock prompt of ours at a time, whoever met the lock (a read or a write of a key),
// and told however it comes (that prompt, a keyring manager, another program's prompt, an Unlock
// call), as the service's CollectionChanged signal says. A prompt of ours that asks in vain, its
// collection unlocked another way, is taken away as the user would: its window closed (GNOME
// Keyring 42 aborts when a prompt is dismissed through the service while on screen). Main thread.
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
    QCoro::Task<void> closePrompt(QString prompt);
    void forgetPrompt();

    bool m_prompting = false; // from the Unlock call until our prompt has completed
    QString m_prompt;         // its object path, once shown
    QString m_collection;     // the collection it unlocks
    // The prompter showed no window when ours was asked for: gcr's shows one prompt at a time,
    // so its window on screen is ours.
    bool m_promptWindowKnown = false;
    bool m_closing = false;
};
