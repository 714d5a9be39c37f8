#pragma once

#include <string>
#include <vector>

namespace tellwick::engine {

// Reads audio files for transcription through FFmpeg.
class AudioFile
{
public:
    static constexpr int kSampleRate = 16000;

    // Decodes the first audio stream of any file FFmpeg reads to 16 kHz mono float samples in
    // [-1, 1]. Channels are averaged with equal weights 1/N (not FFmpeg's -3 dB stereo mix), so a
    // tone of the same amplitude on every channel keeps that amplitude.
    // Throws EngineError when the file cannot be opened, holds no audio stream or yields no
    // samples at all. A damaged or truncated file yields what decodes: packets that fail to
    // decode are skipped and reading stops where the file stops making sense. Damage inside the
    // format's headers (a very short cut Ogg file, say) leaves nothing to decode and throws.
    // Only the local file is read: the path is never taken as a URL, and playlist-like formats
    // cannot reach other protocols.
    static std::vector<float> decode(const std::string &path);
};

} // namespace tellwick::engine
