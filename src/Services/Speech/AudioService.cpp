/*
 * Captures microphone audio through a PulseCapture stream that is opened and closed on a
 * one-thread pool, and collects the samples on the main thread. The stream's callbacks run on the
 * sound server's thread and only post queued calls back here. receive and interrupt compare the
 * generation taken at start with m_generation, so blocks from a stopped or cancelled recording are
 * dropped. State moves idle, starting, recording, stopping, idle. stopRecording and
 * cancelRecording act only once startRecording has reached recording.
 */
#include "AudioService.h"

#include "AudioServiceError.h"
#include "Models/Background.h"
#include "Models/Log.h"
#include "platform/PulseAudioError.h"
#include "platform/PulseCapture.h"
#include "platform/PulseSources.h"

#include <algorithm>
#include <cmath>

AudioService::AudioService(QObject *parent) : QObject(parent)
{
    // With one thread, opening and closing streams run one at a time and never overlap on the
    // server.
    m_pool.setMaxThreadCount(1);
}

AudioService::~AudioService()
{
    if (m_capture)
        m_capture->stop();
    // Waits for pool tasks, which hold callbacks bound to this object, before the members go away.
    m_pool.waitForDone();
}

float AudioService::level(const std::vector<float> &samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    const double rms = std::sqrt(sum / double(samples.size()));
    // Example: a block of constant 0.2 has RMS 0.2 and reads 0.6; any RMS of 1/3 or more reads 1.
    return float(std::min(1.0, rms * 3.0));
}

QCoro::Task<void> AudioService::startRecording(std::optional<QString> deviceUID)
{
    // starting and stopping are refused too, so a second start while the first is still opening
    // throws.
    if (m_state != State::idle)
        throw AudioServiceError(AudioServiceError::Case::alreadyRecording);
    m_audioSamples.clear();
    m_state = State::starting;
    // Bumped before the stream exists, so its callbacks carry a generation no earlier recording
    // used.
    const quint64 generation = ++m_generation;
    qCDebug(lcAudio, "新しい PulseAudio 録音ストリームを作成");

    // runs on the sound server's thread with a converted block: measure it and hand it over
    auto handler = [this, generation](std::vector<float> samples) {
        // The level is measured on the server's thread; the main thread only appends. The lambda
        // is mutable so the samples can be moved out of it.
        const float lvl = level(samples);
        QMetaObject::invokeMethod(
            this,
            [this, generation, lvl, samples = std::move(samples)]() mutable {
                receive(generation, std::move(samples), lvl);
            },
            Qt::QueuedConnection);
    };
    // runs on the sound server's thread when the stream dies on its own
    auto interrupted = [this, generation](PulseCapture::Interruption why) {
        QMetaObject::invokeMethod(this, [this, generation, why] { interrupt(generation, why); }, Qt::QueuedConnection);
    };
    const QString source = deviceUID.value_or(QString());
    // Copies the source name and the callbacks, because it runs on the pool thread while this
    // coroutine is suspended; nullopt is passed as an empty source name.
    auto open = [source, handler, interrupted] { return std::make_shared<PulseCapture>(source, handler, interrupted); };
    auto opening = Background::run(&m_pool, std::move(open));
    std::exception_ptr failure;
    try {
        m_capture = co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is handled after the try so that state returns to idle before the translated
    // error is thrown.
    if (failure) {
        m_state = State::idle;
        std::rethrow_exception(startFailure(failure, deviceUID));
    }
    qCInfo(lcAudio, "入力フォーマット: %fHz, %uch", double(m_capture->inputRate()),
           unsigned(m_capture->inputChannels()));
    m_currentDeviceUID = deviceUID;
    // receive checks only the generation, so blocks queued before this line are kept as well.
    m_state = State::recording;
    qCInfo(lcAudio, "録音開始: engine started");
}

std::exception_ptr AudioService::startFailure(std::exception_ptr error,
                                              const std::optional<QString> &deviceUID)
{
    using Case = AudioServiceError::Case;
    try {
        // Rethrown only to inspect its type. NoSuchSource with a device UID becomes deviceNotFound
        // naming it, and without one becomes noMicrophone; connection, stream and non-PulseAudio
        // errors keep the original pointer.
        std::rethrow_exception(error);
    } catch (const PulseAudioError &e) {
        switch (e.kind()) {
        case PulseAudioError::Kind::NoSuchSource:
            error = std::make_exception_ptr(deviceUID ? AudioServiceError(Case::deviceNotFound, *deviceUID)
                                                      : AudioServiceError(Case::noMicrophone));
            break;
        case PulseAudioError::Kind::InvalidFormat:
            qCCritical(lcAudio, "入力フォーマットのサンプルレートが 0 — デバイスが無効です");
            error = std::make_exception_ptr(AudioServiceError(Case::formatError));
            break;
        case PulseAudioError::Kind::Converter:
            error = std::make_exception_ptr(AudioServiceError(Case::converterError));
            break;
        case PulseAudioError::Kind::Connection:
        case PulseAudioError::Kind::Stream:
            break;
        }
    } catch (...) {
    }
    try {
        // Rethrown once more only to log the chosen error's what(); an error not derived from
        // std::exception is returned without a log line.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCCritical(lcAudio, "startRecording 失敗 → engine cleaned up: %s", e.what());
    } catch (...) {
    }
    return error;
}

void AudioService::receive(quint64 generation, std::vector<float> samples, float lvl)
{
    // Blocks stamped with an older generation arrive after a stop or cancel and are discarded
    // here.
    if (generation != m_generation)
        return;
    m_currentLevel = lvl;
    m_audioSamples.insert(m_audioSamples.end(), samples.begin(), samples.end());
    if (onAudioLevelChanged)
        onAudioLevelChanged(lvl);
}

QString AudioService::interruptionText(PulseCapture::Interruption why)
{
    return QStringLiteral("録音が途中で途切れました: ")
        + (why == PulseCapture::Interruption::serverLost ? QStringLiteral("サウンドサーバーとの接続が切れました")
                                                         : QStringLiteral("マイクが切断されました"));
}

void AudioService::interrupt(quint64 generation, PulseCapture::Interruption why)
{
    // Nothing changes state here; the recording goes on until the caller stops it.
    if (generation != m_generation || m_state != State::recording)
        return;
    const QString text = interruptionText(why);
    qCCritical(lcAudio, "%s (%lld サンプル収集済み)", qUtf8Printable(text), qlonglong(m_audioSamples.size()));
    emit recordingInterrupted(text);
}

QCoro::Task<void> AudioService::stopCapture()
{
    m_state = State::stopping;
    // The pointer leaves m_capture before closing, so the pool task owns the stream while stop
    // waits on the server.
    auto capture = std::move(m_capture);
    // the last partial block arrives (queued) before this await resumes
    auto close = [capture] { capture->stop(); };
    auto closing = Background::run(&m_pool, std::move(close));
    co_await closing;
    m_currentDeviceUID.reset();
}

QCoro::Task<std::vector<float>> AudioService::stopRecording()
{
    // A call while starting or stopping also lands here and leaves the state untouched.
    if (m_state != State::recording || !m_capture) {
        qCCritical(lcAudio, "stopRecording: 録音中ではない (isRecording=%s, engine=%s)",
                   isCurrentlyRecording() ? "true" : "false", m_capture ? "true" : "false");
        co_return std::vector<float>{};
    }
    auto stopping = stopCapture();
    co_await stopping;
    std::vector<float> samples = std::move(m_audioSamples);
    // A moved-from vector is valid but unspecified, so it is cleared explicitly.
    m_audioSamples.clear();
    // Bumped only after the close, so the final block is already appended; anything later is
    // dropped.
    ++m_generation;
    m_state = State::idle;
    qCInfo(lcAudio, "録音停止: %lld サンプル収集 → engine reset & released", qlonglong(samples.size()));
    co_return samples;
}

QCoro::Task<void> AudioService::cancelRecording()
{
    if (m_state != State::recording || !m_capture)
        co_return;
    // Bumped before the close, unlike in stopRecording, so even the final block is dropped.
    ++m_generation; // what is still on its way is discarded
    auto stopping = stopCapture();
    co_await stopping;
    m_audioSamples.clear();
    m_state = State::idle;
    qCInfo(lcAudio, "録音キャンセル → engine reset & released");
}

QCoro::Task<bool> AudioService::requestMicrophoneAccess()
{
    co_return true;
}

QList<AudioDevice> AudioService::getInputDevices()
{
    QList<AudioDevice> devices;
    for (const auto &s : PulseSources::list()) {
        AudioDevice d;
        d.id = s.index;
        d.uid = s.name;
        d.name = s.description;
        // A source reporting fewer than one channel is listed with one.
        d.inputChannelCount = std::max(1, s.channels);
        d.sampleRate = s.rate;
        d.isDefault = s.isDefault;
        devices.append(d);
    }
    return devices;
}
