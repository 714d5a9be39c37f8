#pragma once
#include <QObject>
#include <QString>

// Tells when a write of the settings file has ended, whichever part of the program wrote and on
// whichever thread: receivers on other threads get it queued, in their own thread.
class SettingsWrites : public QObject
{
    Q_OBJECT
public:
    static SettingsWrites *instance();

signals:
    // `error` is empty when the file holds every value set so far, else why it does not, in the
    // user's words ("設定を保存できません: <cause> (<file>)"); the values wait in the store
    // (SettingsService::pendingKeys) and go with the next write.
    void written(const QString &error);

private:
    SettingsWrites() = default;
};
