#pragma once
#include "AudioDevice.h"
#include "platform/PulseCapture.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Records the microphone for one dictation at a time as 16 kHz mono float samples, with a level
// per block for the waveform. Lives on the main thread; the sound server's thread only converts
// and measures, and hands each block over as a queued call, so samples are appended in the order
// they were captured.
//
// startRecording throws AudioServiceError, or PulseAudioError when the sound server fails.
class AudioService : public QObject
{
    Q_OBJECT
public:
    static constexpr double targetSampleRate = 16000;
    static constexpr uint32_t targetChannelCount = 1;

    explicit AudioService(QObject *parent = nullptr);
    ~AudioService() override;

    // deviceUID: the source name of an AudioDevice; nullopt records the server's default source.
    QCoro::Task<void> startRecording(std::optional<QString> deviceUID = std::nullopt);
    // All samples since the start; empty (and an error log) when no recording runs.
    QCoro::Task<std::vector<float>> stopRecording();
    QCoro::Task<void> cancelRecording();
    // Linux has no microphone permission: always granted.
    QCoro::Task<bool> requestMicrophoneAccess();

    // The capture sources without monitors, in the server's order. Blocks for one round trip to
    // the sound server (milliseconds); safe on any thread. Empty when the server is unreachable.
    static QList<AudioDevice> getInputDevices();

    // Level of one block: root mean square × 3, capped at 1; 0 for no samples.
    static float level(const std::vector<float> &samples);

    float currentLevel() const { return m_currentLevel; }
    const std::vector<float> &audioSamples() const { return m_audioSamples; }
    bool isCurrentlyRecording() const { return m_state == State::recording; }
    std::optional<QString> currentDeviceUID() const { return m_currentDeviceUID; }

    // Called on the main thread with each block's level when set.
    std::function<void(float)> onAudioLevelChanged;

    static QString interruptionText(PulseCapture::Interruption why);

signals:
    // The running recording was cut: its microphone went away or the sound server did. The
    // service stays in the recording state; stopRecording hands over what was captured.
    void recordingInterrupted(const QString &description);

private:
    enum class State { idle, starting, recording, stopping };

    // The capture's failures in the service's own terms (device, format, converter); the sound
    // server's other errors pass unchanged. Logs the failure.
    static std::exception_ptr startFailure(std::exception_ptr error,
                                           const std::optional<QString> &deviceUID);
    void receive(quint64 generation, std::vector<float> samples, float level);
    void interrupt(quint64 generation, PulseCapture::Interruption why);
    QCoro::Task<void> stopCapture();

    std::shared_ptr<PulseCapture> m_capture;
    std::vector<float> m_audioSamples;
    State m_state = State::idle;
    quint64 m_generation = 0; // blocks of an earlier recording are ignored
    std::optional<QString> m_currentDeviceUID;
    float m_currentLevel = 0;
    QThreadPool m_pool; // opening and closing streams waits on the server
};
