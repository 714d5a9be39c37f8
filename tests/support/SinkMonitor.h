#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

// What a sink of the sound server plays, recorded at its monitor (parec). While it records, a
// silent stream keeps the sink running: a null sink's monitor otherwise delivers in bursts.
class SinkMonitor
{
public:
    // sink: a sink's name, empty for the default sink; server: a PulseAudio address, empty for
    // the one this process uses.
    explicit SinkMonitor(const QString &sink = {}, const QString &server = {});
    ~SinkMonitor();
    SinkMonitor(const SinkMonitor &) = delete;
    SinkMonitor &operator=(const SinkMonitor &) = delete;

    // Starts recording; true once the recording delivers.
    bool start();
    // Ends the recording: the peak (0..1) of what the sink played since start(), -1 when it did
    // not record.
    double stop();

private:
    QStringList common() const;

    QString m_sink, m_server;
    QProcess m_silence, m_recorder;
};
