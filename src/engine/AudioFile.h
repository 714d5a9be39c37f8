#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace tellwick::engine {

// Reads audio files for transcription through FFmpeg.
class AudioFile
{
public:
    static constexpr int kSampleRate = 16000;
    // What recordings use: from telephone-band rates far above 1 kHz up to 768 kHz studio PCM,
    // and at most 64 channels (libswresample mixes no more). Headers outside are refused.
    static constexpr int kMinInputRate = 1000;
    static constexpr int kMaxInputRate = 768000;
    static constexpr int kMaxChannels = 64;
    // Longest audio decoded: 3 hours, about 700 MB of samples.
    static constexpr double kMaxSeconds = 3 * 3600.0;

    // Decodes the first audio stream of any file FFmpeg reads to 16 kHz mono float samples in
    // [-1, 1]. Channels are averaged with equal weights 1/N (not FFmpeg's -3 dB stereo mix), so a
    // tone of the same amplitude on every channel keeps that amplitude.
    // Throws EngineError when the file cannot be opened, holds no audio stream or yields no
    // samples at all. A damaged or truncated file yields what decodes: packets that fail to
    // decode are skipped and reading stops where the file stops making sense. Damage inside the
    // format's headers (a very short cut Ogg file, say) leaves nothing to decode and throws.
    // Only the local file is read: the path is never taken as a URL, and playlist-like formats
    // cannot reach other protocols.
    // A sample rate or channel count outside the bounds above, or audio longer than maxSeconds,
    // throws EngineError (Unsupported) naming the fault: from the header when it states them,
    // before any conversion is set up, and otherwise as soon as decoding goes past the bound.
    // A stop requested on `stop` ends the decoding between two packets with EngineError(Stopped).
    static std::vector<float> decode(const std::string &path, double maxSeconds = kMaxSeconds,
                                     const std::stop_token &stop = {});
};

} // namespace tellwick::engine
