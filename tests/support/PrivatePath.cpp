/*
 * Saves PATH, BROWSER and DEFAULT_BROWSER in the constructor, points PATH at the temporary folder
 * and unsets the other two. The destructor restores each one, unsetting those that were unset
 * before. add() and addScript() fill the folder; add() searches the saved PATH.
 */
#include "PrivatePath.h"

#include <QFile>
#include <QStandardPaths>

namespace {
const char *const kVariables[] = {"PATH", "BROWSER", "DEFAULT_BROWSER"};
}

PrivatePath::PrivatePath()
{
    for (int i = 0; i < 3; ++i)
        m_saved[i] = {kVariables[i], qEnvironmentVariableIsSet(kVariables[i]), qgetenv(kVariables[i])};
    qputenv("PATH", QFile::encodeName(m_dir.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
}

PrivatePath::~PrivatePath()
{
    for (const Saved &s : m_saved) {
        if (s.set)
            qputenv(s.name, s.value);
        else
            qunsetenv(s.name);
    }
}

bool PrivatePath::add(const QString &program)
{
    // looked up on the PATH this object replaced
    const QString real = QStandardPaths::findExecutable(program, previousPath().split(u':'));
    // A symbolic link, so the real program still runs from its own place. The result is also false
    // when that name already exists in the folder.
    return !real.isEmpty() && QFile::link(real, m_dir.filePath(program));
}

bool PrivatePath::addScript(const QString &program, const QByteArray &script)
{
    QFile file(m_dir.filePath(program));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(script) == script.size()
        && file.setPermissions(file.permissions() | QFile::ExeOwner);
}
