/*
 * Converts interleaved float audio to 16 kHz mono through one libswresample context owned by the
 * object. The constructor builds the context or throws. convert() feeds input through run() in
 * bounded pieces, and flush() drains the filter history the context keeps, so a stream ends with
 * one flush() after its last convert().
 */
#include "MonoResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <stdexcept>
#include <string>

MonoResampler::MonoResampler(int inputRate, int inputChannels)
    : m_inputRate(inputRate), m_channels(inputChannels)
{
    if (inputRate <= 0 || inputChannels <= 0 || inputChannels > 64)
        throw std::runtime_error("unsupported input format: " + std::to_string(inputRate) + " Hz, "
                                 + std::to_string(inputChannels) + " channels");
    AVChannelLayout in{};
    av_channel_layout_default(&in, inputChannels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
    int rc = swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_FLT, targetRate, &in,
                                 AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // Equal weights replace the default mix: with 2 channels each gets 0.5, so 1.0 on both
    // channels stays 1.0. Mono input needs no matrix.
    if (rc >= 0 && inputChannels > 1) {
        const std::vector<double> matrix(size_t(inputChannels), 1.0 / inputChannels);
        rc = swr_set_matrix(m_swr, matrix.data(), inputChannels);
    }
    if (rc >= 0)
        rc = swr_init(m_swr);
    // A throwing constructor never reaches the destructor, so the context is freed here.
    if (rc < 0) {
        swr_free(&m_swr);
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        throw std::runtime_error(std::string("resampler: ") + text);
    }
}

MonoResampler::~MonoResampler()
{
    swr_free(&m_swr);
}

std::vector<float> MonoResampler::convert(const float *interleaved, size_t frames)
{
    std::vector<float> out;
    // large buffers go through in pieces that the converter's int counts can hold
    constexpr size_t piece = size_t(1) << 20;
    // With 2 channels, 3,000,000 frames go as pieces of 1,048,576, 1,048,576 and 902,848 frames.
    while (frames > 0) {
        const size_t n = std::min(frames, piece);
        auto part = run(interleaved, int(n));
        out.insert(out.end(), part.begin(), part.end());
        interleaved += n * size_t(m_channels);
        frames -= n;
    }
    return out;
}

std::vector<float> MonoResampler::flush()
{
    return run(nullptr, 0);
}

std::vector<float> MonoResampler::run(const float *interleaved, int frames)
{
    // An upper bound for `frames` more input plus what the context still holds; flush() passes 0
    // to ask only for the held part.
    const int capacity = swr_get_out_samples(m_swr, frames);
    if (capacity <= 0)
        return {};
    std::vector<float> out(static_cast<size_t>(capacity));
    auto *outPtr = reinterpret_cast<uint8_t *>(out.data());
    const auto *inPtr = reinterpret_cast<const uint8_t *>(interleaved);
    const int produced = swr_convert(m_swr, &outPtr, capacity, interleaved ? &inPtr : nullptr, frames);
    out.resize(produced > 0 ? size_t(produced) : 0);
    return out;
}
