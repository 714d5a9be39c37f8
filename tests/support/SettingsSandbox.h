#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the settings store of this process at a private, empty folder for the life of the
// object, so tests running side by side never see each other's settings or the user's.
class SettingsSandbox
{
public:
    SettingsSandbox();
    ~SettingsSandbox();
    SettingsSandbox(const SettingsSandbox &) = delete;
    SettingsSandbox &operator=(const SettingsSandbox &) = delete;

    // The settings file, <sandbox>/Tellwick/Tellwick.conf.
    QString fileName() const;
    // Replaces the file's content, as another program would; call before the store is first read.
    void writeFile(const QByteArray &content) const;
    QByteArray readFile() const;

private:
    QTemporaryDir m_dir;
};
