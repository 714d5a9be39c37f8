#pragma once
#include "MonoResampler.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class PulseConnection;
struct pa_stream;

// Records one capture source with a low latency (about 20 ms fragments) and hands out 16 kHz
// mono float blocks, one for every 4096 frames of the source's own format, in arrival order.
class PulseCapture
{
public:
    static constexpr size_t blockFrames = 4096;
    // Called on the sound server's thread with each converted block, and once more from stop()
    // with what was left.
    using BlockHandler = std::function<void(std::vector<float> samples)>;
    // Why a running stream ended without stop(): its source went away (the device was unplugged,
    // its module unloaded), or the connection to the sound server broke.
    enum class Interruption { sourceLost, serverLost };
    // Called once on the sound server's thread when the stream ends so; what was captured up to
    // then still reaches the block handler at stop().
    using InterruptionHandler = std::function<void(Interruption)>;

    // Opens `sourceName` (empty: the server's default source, or its first microphone when that
    // default is a monitor) and returns once the stream delivers. The stream is never moved to
    // another source. Throws PulseAudioError: NoSuchSource (no such microphone, or none at all
    // for an empty name), InvalidFormat (rate 0), Converter, Connection or Stream.
    PulseCapture(const QString &sourceName, BlockHandler handler, InterruptionHandler interrupted = {});
    ~PulseCapture();
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    int inputRate() const { return m_resampler->inputRate(); }
    int inputChannels() const { return m_resampler->inputChannels(); }

    // Ends the stream; the partial last block and the converter's remainder go to the handler.
    // Safe to call more than once.
    void stop();

private:
    static void onRead(pa_stream *stream, size_t bytes, void *self);
    static void onState(pa_stream *stream, void *self);
    void take(const float *data, size_t frames);
    void readAvailable();

    std::unique_ptr<PulseConnection> m_connection;
    std::unique_ptr<MonoResampler> m_resampler;
    pa_stream *m_stream = nullptr;
    BlockHandler m_handler;
    InterruptionHandler m_interrupted;
    bool m_watching = false; // after READY, with the loop locked
    std::vector<float> m_pending; // interleaved frames of the block being filled
};
