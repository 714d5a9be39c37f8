#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A PulseAudio server of its own, set up by the given script lines (module loads and defaults),
// for tests that take sources away or kill the server; the shared one of the test services stays
// untouched. useInThisProcess() points this process's sound clients at it.
class PrivateSoundServer
{
public:
    explicit PrivateSoundServer(const QStringList &script);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool isRunning() const;
    QString address() const { return m_address; }
    void useInThisProcess() const;
    // pactl against this server; its standard output, or nothing when it failed.
    std::optional<QByteArray> pactl(const QStringList &arguments) const;
    void kill();
    // Starts the server again, with the same script at the same address, as after a crash.
    void restart();

private:
    void start();

    QTemporaryDir m_dir;
    QString m_address;
    QString m_script;
    std::unique_ptr<QProcess> m_server;
};
