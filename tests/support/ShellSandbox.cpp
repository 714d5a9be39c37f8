/*
 * Points XDG_DATA_HOME at a temporary folder and makes model folders beneath it.
 */
#include "ShellSandbox.h"

#include <QDir>

ShellSandbox::ShellSandbox()
{
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
}

bool ShellSandbox::addModelFolder(const QString &modelId) const
{
    return QDir().mkpath(m_data.path() + QStringLiteral("/Tellwick/models/ggerganov/whisper.cpp/") + modelId);
}
