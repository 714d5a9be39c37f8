/*
 * Records one capture source into 16 kHz mono blocks. The constructor finds the source, builds its
 * MonoResampler and waits up to 5 s for a record stream to become ready. The server's thread then
 * calls onRead, whose readAvailable passes each fragment to take(), which gathers frames in
 * m_pending until a 4096-frame block can be converted and handed out. onState signals waiters and
 * reports an unexpected end once. stop() drains and closes the stream, drops the connection, then
 * hands out the partial block and the converter's remainder.
 */
#include "PulseCapture.h"

#include "PulseAudioError.h"
#include "PulseConnection.h"
#include "PulseSources.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

PulseCapture::PulseCapture(const QString &sourceName, BlockHandler handler, InterruptionHandler interrupted)
    : m_connection(std::make_unique<PulseConnection>()), m_handler(std::move(handler)),
      m_interrupted(std::move(interrupted))
{
    const auto source = PulseSources::find(*m_connection, sourceName);
    if (!source)
        throw PulseAudioError(PulseAudioError::Kind::NoSuchSource,
                              sourceName.isEmpty() ? QStringLiteral("default") : sourceName);
    if (source->rate == 0 || source->channels <= 0)
        throw PulseAudioError(PulseAudioError::Kind::InvalidFormat,
                              QStringLiteral("%1 Hz, %2 ch").arg(source->rate).arg(source->channels));
    try {
        m_resampler = std::make_unique<MonoResampler>(int(source->rate), source->channels);
    } catch (const std::runtime_error &e) {
        throw PulseAudioError(PulseAudioError::Kind::Converter, QString::fromUtf8(e.what()));
    }
    // Room for one full block, 8192 values for stereo, so take() never reallocates.
    m_pending.reserve(blockFrames * size_t(source->channels));

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, source->rate, uint8_t(source->channels)};
    PulseConnection::Lock lock(*m_connection);
    m_stream = pa_stream_new(m_connection->context(), "Dictation", &spec, nullptr);
    if (!m_stream)
        throw PulseAudioError(PulseAudioError::Kind::Stream,
                              QString::fromUtf8(m_connection->lastError()));
    // Both callbacks hold `this`; stop() clears them before the stream is released.
    pa_stream_set_state_callback(m_stream, onState, this);
    pa_stream_set_read_callback(m_stream, onRead, this);

    // ask for ~20 ms fragments; without ADJUST_LATENCY the server picks seconds-long ones
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // At 48 kHz stereo, 20 ms is 960 frames of 8 bytes, or 7680 bytes; -1 leaves the other fields
    // to the server.
    attr.fragsize = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    // Always the source found above by name, and never moved: a server that moves a stream
    // whose source went away would move it to its default, which can be a monitor.
    const QByteArray device = source->name.toUtf8();
    int rc = pa_stream_connect_record(m_stream, device.constData(), &attr,
                                      pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    bool failed = rc < 0;
    if (!failed) {
        // Any state that is not good ends the wait as a failure, and so does the 5 s limit.
        const bool ready = m_connection->waitUntil(
            [&] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                failed = !PA_STREAM_IS_GOOD(state);
                return failed || state == PA_STREAM_READY;
            },
            5s);
        failed = failed || !ready;
    }
    if (failed) {
        const QString why = QString::fromUtf8(m_connection->lastError());
        // m_watching is still false, so the state callback only signals during this teardown.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        throw PulseAudioError(PulseAudioError::Kind::Stream,
                              QStringLiteral("録音ストリームを開始できません: %1").arg(why));
    }
    m_watching = true;
}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::onRead(pa_stream *, size_t, void *self)
{
    static_cast<PulseCapture *>(self)->readAvailable();
}

void PulseCapture::onState(pa_stream *stream, void *self)
{
    auto *capture = static_cast<PulseCapture *>(self);
    // Signals on every change, so the constructor's wait sees each state.
    capture->m_connection->signal();
    if (!capture->m_watching || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        return;
    // Cleared before the handler runs, so a stream reports at most once.
    capture->m_watching = false;
    // a broken connection fails the context first, then its streams
    const bool serverLost = !PA_CONTEXT_IS_GOOD(pa_context_get_state(capture->m_connection->context()));
    if (capture->m_interrupted)
        capture->m_interrupted(serverLost ? Interruption::serverLost : Interruption::sourceLost);
}

void PulseCapture::readAvailable()
{
    // For stereo, 8 bytes make a frame, so 1600 bytes are 200 frames.
    const size_t frameBytes = sizeof(float) * size_t(inputChannels());
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data) {
            take(static_cast<const float *>(data), bytes / frameBytes);
        } else {
            // a hole (the server dropped data): keep the timeline with silence
            const std::vector<float> silence(bytes / sizeof(float), 0.0f);
            take(silence.data(), bytes / frameBytes);
        }
        // Every successful peek, data or hole, must be dropped to reach the next fragment.
        pa_stream_drop(m_stream);
    }
}

void PulseCapture::take(const float *data, size_t frames)
{
    const size_t channels = size_t(inputChannels());
    const size_t blockValues = blockFrames * channels;
    const float *end = data + frames * channels;
    while (data < end) {
        // Copies only what fits the current block: with stereo, 8000 values pending and 400
        // arriving, 192 complete the block, which goes out, and the other 208 start the next.
        const size_t n = std::min(size_t(end - data), blockValues - m_pending.size());
        m_pending.insert(m_pending.end(), data, data + n);
        data += n;
        if (m_pending.size() == blockValues) {
            m_handler(m_resampler->convert(m_pending.data(), blockFrames));
            m_pending.clear();
        }
    }
}

void PulseCapture::stop()
{
    // Later calls return here, so the remainder is handed out only once.
    if (!m_connection)
        return;
    if (m_stream) {
        PulseConnection::Lock lock(*m_connection);
        m_watching = false;
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            readAvailable();
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    // Also stops the loop thread, so no callback runs while the remainder goes out below.
    m_connection.reset();
    if (m_resampler) {
        // For example, 1000 leftover frames are converted, flush() adds the filter history, and
        // both go out in one call unless the result is empty.
        auto rest = m_resampler->convert(m_pending.data(), m_pending.size() / size_t(inputChannels()));
        const auto tail = m_resampler->flush();
        rest.insert(rest.end(), tail.begin(), tail.end());
        m_pending.clear();
        if (!rest.empty())
            m_handler(std::move(rest));
    }
}
