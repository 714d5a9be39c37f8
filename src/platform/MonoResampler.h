#pragma once
#include <cstddef>
#include <vector>

struct SwrContext;

// Converts interleaved 32-bit float audio of any rate and channel count to 16 kHz mono float.
// Channels are averaged (each weighted 1/N), so a signal present on every channel keeps its
// level; libswresample's default stereo down-mix would make it 3 dB louder.
class MonoResampler
{
public:
    static constexpr int targetRate = 16000;

    // Throws std::runtime_error when the converter cannot be created (rate or channel count out
    // of range).
    MonoResampler(int inputRate, int inputChannels);
    ~MonoResampler();
    MonoResampler(const MonoResampler &) = delete;
    MonoResampler &operator=(const MonoResampler &) = delete;

    int inputRate() const { return m_inputRate; }
    int inputChannels() const { return m_channels; }

    // Converts `frames` frames. The converter keeps a few samples of filter history, which come
    // out with the next call or with flush().
    std::vector<float> convert(const float *interleaved, size_t frames);
    // Hands out what the converter still holds.
    std::vector<float> flush();

private:
    std::vector<float> run(const float *interleaved, int frames);

    SwrContext *m_swr = nullptr;
    int m_inputRate;
    int m_channels;
};
