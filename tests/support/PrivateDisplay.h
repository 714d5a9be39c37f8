#pragma once
#include <QProcess>
#include <QString>

// An X server of its own (Xvfb, no window manager) for the life of the object, on a free display
// number, so that what shows there never takes the keyboard or the focus of the display the other
// tests share.
class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // False when Xvfb could not be started (not installed).
    bool isRunning() const { return !m_name.isEmpty(); }
    // ":<number>", for DISPLAY.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};
