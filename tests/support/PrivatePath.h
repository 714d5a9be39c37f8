#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points PATH of this process at a private, empty folder for the life of the object and takes
// BROWSER and DEFAULT_BROWSER away: only programs linked into the folder are found. A desktop
// with no browser, no xdg-open or no terminal is then a real situation on any machine.
class PrivatePath
{
public:
    PrivatePath();
    ~PrivatePath();
    PrivatePath(const PrivatePath &) = delete;
    PrivatePath &operator=(const PrivatePath &) = delete;

    // Links the installed program of that name into the folder; false when it is not installed.
    bool add(const QString &program);
    // Puts a script of that name into the folder, in place of any installed program; false when
    // it could not be written.
    bool addScript(const QString &program, const QByteArray &script);
    // The PATH this object replaced.
    QString previousPath() const { return QString::fromLocal8Bit(m_saved[0].value); }

private:
    QTemporaryDir m_dir;
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    Saved m_saved[3];
};
