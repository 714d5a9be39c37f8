#pragma once
#include <QProcess>
#include <QString>

// The microphone of the test services (test_mic, the monitor of the null sink test_sink). While
// an object lives, a silent stream keeps the sink running, so the microphone delivers evenly
// instead of in bursts; what is played into the sink is what the microphone hears.
class VirtualMicrophone
{
public:
    VirtualMicrophone();
    ~VirtualMicrophone();
    VirtualMicrophone(const VirtualMicrophone &) = delete;
    VirtualMicrophone &operator=(const VirtualMicrophone &) = delete;

    bool isRunning() const { return m_silence.state() == QProcess::Running; }
    // Plays a sound file into the microphone; true once it has played to its end.
    static bool play(const QString &file);

private:
    QProcess m_silence;
};
