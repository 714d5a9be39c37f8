#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tellwick::engine {

// Log-mel spectrogram of 16 kHz mono audio, numerically as the reference front end: periodic Hann
// window of 400, hop 160, reflect padding of 200 at both ends, power spectrum of 201 bins, the
// model's filter bank, log10 floored at 1e-10, clamped to (global maximum - 8), then (x + 4) / 4.
// One instance may be used from several threads at once.
class LogMel
{
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr int kBins = kFftSize / 2 + 1;  // 201
    static constexpr int kWindowSamples = 480000;   // 30 s, one encoder window
    static constexpr int kWindowFrames = 3000;

    struct Spectrogram {
        int melCount = 0;
        int frameCount = 0;
        int contentFrames = 0;      // frames of the audio itself; later ones are appended silence
        std::vector<float> values;  // melCount x frameCount, row-major (one row per mel band)

        float at(int mel, int frame) const { return values[size_t(mel) * size_t(frameCount) + size_t(frame)]; }
    };

    // `filters` holds melCount rows of 201 weights (the model file's bank). Throws EngineError
    // when the size does not match.
    LogMel(std::vector<float> filters, int melCount);
    ~LogMel();
    LogMel(const LogMel &) = delete;
    LogMel &operator=(const LogMel &) = delete;

    int melCount() const { return m_melCount; }

    // The spectrogram the decoder windows: the audio followed by 30 s of silence, normalised over
    // the whole, as the reference transcriber does. A clip shorter than one window is thus padded
    // with zeros as audio, never as spectrogram. frameCount = floor((n + 480000) / 160) and
    // contentFrames = floor(n / 160), so every window of 3000 frames from a content frame exists.
    Spectrogram compute(std::span<const float> audio, int threads) const;

    // The spectrogram of exactly `audio`, without appended silence: floor(n / 160) frames (the
    // centred STFT's last frame is dropped). Reflect padding needs n > 200; shorter input throws.
    Spectrogram computeExact(std::span<const float> audio, int threads) const;

    static int frameCount(std::size_t samples) { return int(samples / kHop); }

private:
    Spectrogram run(std::span<const float> audio, std::size_t silence, int threads) const;

    int m_melCount;
    std::vector<float> m_filters;
    std::vector<int> m_filterBegin, m_filterEnd;  // non-zero bin range of each filter
    std::vector<float> m_window;
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

} // namespace tellwick::engine
