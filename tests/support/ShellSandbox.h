#pragma once
#include "SettingsSandbox.h"

#include <QString>
#include <QTemporaryDir>

// A private data folder (XDG_DATA_HOME) and settings store for the life of the object, for tests
// of the application shell, which looks for downloaded models in the data folder.
class ShellSandbox
{
public:
    ShellSandbox();
    ShellSandbox(const ShellSandbox &) = delete;
    ShellSandbox &operator=(const ShellSandbox &) = delete;

    QString dataPath() const { return m_data.path(); }
    // Makes the folder of a downloaded model, as a finished download leaves it.
    bool addModelFolder(const QString &modelId = QStringLiteral("openai_whisper-small")) const;

private:
    QTemporaryDir m_data;
    SettingsSandbox m_settings;
};
