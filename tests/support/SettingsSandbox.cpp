#include "SettingsSandbox.h"

#include "Models/WordDictionaryStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

SettingsSandbox::SettingsSandbox()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
}

SettingsSandbox::~SettingsSandbox()
{
    // the dictionary's writes still under way belong to this folder
    WordDictionaryStore::flush();
    // Later stores in this process go back to the (private) XDG config folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString SettingsSandbox::fileName() const
{
    return m_dir.path() + QStringLiteral("/Tellwick/Tellwick.conf");
}

void SettingsSandbox::writeFile(const QByteArray &content) const
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/Tellwick"));
    QFile file(fileName());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray SettingsSandbox::readFile() const
{
    QFile file(fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
