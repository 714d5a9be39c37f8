#pragma once
#include <QString>

// A real file system of a given size (tmpfs) mounted on a folder for the life of the object, so
// that writes meet a full disk. Mounting needs root (as in the test container); where it is not
// possible, available() is false and reason() says why, for the test's skip message.
class SmallFileSystem
{
public:
    // Creates mountPoint when missing.
    SmallFileSystem(const QString &mountPoint, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool available() const { return m_mounted; }
    QString reason() const { return m_reason; }
    // Takes every free byte with a file of its own.
    void fill() const;
    // Makes the file system read-only (as a disk mounted read-only, which stops root too), or
    // writable again.
    bool setReadOnly(bool readOnly) const;

private:
    QString m_path;
    bool m_mounted = false;
    QString m_reason;
};
