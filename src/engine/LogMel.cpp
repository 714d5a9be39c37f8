/*
 * Turns audio into a normalised log-mel spectrogram with FFTW. The constructor checks the filter
 * bank, records each filter's non-zero bin range, builds the window and makes one real-to-complex
 * plan, which the destructor destroys; both hold a process-wide mutex while doing so. compute()
 * and computeExact() both call run() and differ only in how many zeros follow the audio. run()
 * shares the frames among threads that each own their FFT buffers but execute the shared plan,
 * then clamps every value against the largest one any thread found.
 */
#include "engine/LogMel.h"

#include "engine/EngineError.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

namespace tellwick::engine {

namespace {

// FFTW's planner is not thread-safe; executing a finished plan on fresh arrays is.
std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}

// log10 of this floor is -10, so an empty band never reaches minus infinity.
constexpr float kLogFloor = 1e-10f;

// One worker's FFT buffers, from fftwf_malloc so they have the alignment the plan was made for.
struct FftBuffers {
    float *in = nullptr;
    fftwf_complex *out = nullptr;

    FftBuffers()
    {
        in = static_cast<float *>(fftwf_malloc(sizeof(float) * LogMel::kFftSize));
        out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * LogMel::kBins));
        // A throwing constructor runs no destructor, so release() must free whichever allocation
        // succeeded.
        if (!in || !out) {
            release();
            throw std::bad_alloc();
        }
    }
    ~FftBuffers() { release(); }
    FftBuffers(const FftBuffers &) = delete;
    FftBuffers &operator=(const FftBuffers &) = delete;
    FftBuffers(FftBuffers &&o) noexcept : in(o.in), out(o.out) { o.in = nullptr, o.out = nullptr; }

    void release()
    {
        fftwf_free(in);
        fftwf_free(out);
        in = nullptr;
        out = nullptr;
    }
};

} // namespace

struct LogMel::Plan {
    fftwf_plan plan = nullptr;
};

LogMel::LogMel(std::vector<float> filters, int melCount)
    : m_melCount(melCount), m_filters(std::move(filters)), m_plan(std::make_unique<Plan>())
{
    // For 80 bands the bank needs 80 x 201 = 16080 weights.
    if (melCount < 1 || m_filters.size() != std::size_t(melCount) * kBins)
        throw EngineError("mel filter bank has " + std::to_string(m_filters.size()) + " weights, expected "
                          + std::to_string(melCount) + " x " + std::to_string(kBins));
    m_filterBegin.resize(std::size_t(melCount));
    m_filterEnd.resize(std::size_t(melCount));
    for (int m = 0; m < melCount; ++m) {
        const float *row = &m_filters[std::size_t(m) * kBins];
        if (!std::all_of(row, row + kBins, [](float w) { return std::isfinite(w); }))
            throw EngineError("mel filter bank holds a value that is not a finite number");
        // Trim zero weights at both ends. Non-zero bins 3 to 10 give begin 3 and end 11. An
        // all-zero row gives begin = end = 201, so that band always takes the log floor.
        int begin = 0, end = kBins;
        while (begin < end && row[begin] == 0.0f)
            ++begin;
        while (end > begin && row[end - 1] == 0.0f)
            --end;
        m_filterBegin[std::size_t(m)] = begin;
        m_filterEnd[std::size_t(m)] = end;
    }
    // periodic Hann window, as the reference's STFT uses it
    m_window.resize(kFftSize);
    // Dividing by kFftSize rather than kFftSize - 1 makes the window periodic: window[0] is 0 and
    // window[200] is 1.
    for (int n = 0; n < kFftSize; ++n)
        m_window[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));

    // The plan is made on throwaway fftwf_malloc buffers; run() executes it on each worker's own
    // buffers, which have the same alignment.
    FftBuffers scratch;
    std::lock_guard lock(plannerMutex());
    m_plan->plan = fftwf_plan_dft_r2c_1d(kFftSize, scratch.in, scratch.out, FFTW_ESTIMATE);
    if (!m_plan->plan)
        throw EngineError(EngineError::Kind::Internal, "cannot create the FFT plan");
}

LogMel::~LogMel()
{
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(m_plan->plan);
}

LogMel::Spectrogram LogMel::compute(std::span<const float> audio, int threads) const
{
    return run(audio, kWindowSamples, threads);
}

LogMel::Spectrogram LogMel::computeExact(std::span<const float> audio, int threads) const
{
    // Reflect padding maps index -200 to sample 200, so 201 samples are the minimum.
    if (audio.size() <= std::size_t(kFftSize / 2))
        throw EngineError("audio of " + std::to_string(audio.size())
                          + " samples is too short for a spectrogram (at least 201 needed)");
    return run(audio, 0, threads);
}

LogMel::Spectrogram LogMel::run(std::span<const float> audio, std::size_t silence, int threads) const
{
    constexpr std::ptrdiff_t kHalf = kFftSize / 2;
    const auto n = std::ptrdiff_t(audio.size());
    // With n = 16000 and compute()'s 480000 appended zeros, length is 496000: 3100 frames, 100 of
    // them content frames.
    const auto length = n + std::ptrdiff_t(silence); // signal = audio followed by zeros
    Spectrogram out;
    out.melCount = m_melCount;
    out.frameCount = int(length / kHop); // the centred STFT has one more frame; it is dropped
    out.contentFrames = int(n / kHop);
    out.values.assign(std::size_t(m_melCount) * std::size_t(out.frameCount), 0.0f);

    // sample of the reflect-padded signal; index in [-200, length + 200)
    const auto sampleAt = [&](std::ptrdiff_t j) {
        // Mirror without repeating the edge sample: -3 reads sample 3, and length reads length -
        // 2. Indices from n up to length are silence.
        if (j < 0)
            j = -j;
        else if (j >= length)
            j = 2 * (length - 1) - j;
        return j < n ? audio[std::size_t(j)] : 0.0f;
    };
    const float silentValue = std::log10(std::max(0.0f, kLogFloor));

    const auto frames = [&](FftBuffers &buf, int first, int last, float &maxValue) {
        float power[kBins];
        for (int t = first; t < last; ++t) {
            const std::ptrdiff_t start = std::ptrdiff_t(t) * kHop - kHalf;
            const std::ptrdiff_t lastSample = start + kFftSize - 1;
            // A frame is all zero when its window starts past the audio and its deepest reflected
            // index, 2 * (length - 1) - lastSample, if it reflects at all, stays at or beyond n.
            // Such frames skip the FFT. computeExact never gets here, because start is then always
            // below n.
            const bool silent = start >= n && (lastSample < length || 2 * (length - 1) - lastSample >= n);
            if (silent) {
                for (int m = 0; m < m_melCount; ++m)
                    out.values[std::size_t(m) * std::size_t(out.frameCount) + std::size_t(t)] = silentValue;
                maxValue = std::max(maxValue, silentValue);
                continue;
            }
            if (start >= 0 && lastSample < n) {
                const float *x = audio.data() + start;
                for (int i = 0; i < kFftSize; ++i)
                    buf.in[i] = m_window[std::size_t(i)] * x[i];
            } else {
                for (int i = 0; i < kFftSize; ++i)
                    buf.in[i] = m_window[std::size_t(i)] * sampleAt(start + i);
            }
            fftwf_execute_dft_r2c(m_plan->plan, buf.in, buf.out);
            for (int k = 0; k < kBins; ++k)
                power[k] = buf.out[k][0] * buf.out[k][0] + buf.out[k][1] * buf.out[k][1];
            for (int m = 0; m < m_melCount; ++m) {
                const float *w = &m_filters[std::size_t(m) * kBins];
                float sum = 0.0f;
                for (int k = m_filterBegin[std::size_t(m)]; k < m_filterEnd[std::size_t(m)]; ++k)
                    sum += w[k] * power[k];
                const float v = std::log10(std::max(sum, kLogFloor));
                out.values[std::size_t(m) * std::size_t(out.frameCount) + std::size_t(t)] = v;
                maxValue = std::max(maxValue, v);
            }
        }
    };

    // Between 1 and frameCount / 64 workers. 3100 frames with 8 threads keeps 8, 100 frames gets
    // 1, and a threads value below 1 gives 1.
    const int workers = std::clamp(threads, 1, std::max(1, out.frameCount / 64));
    std::vector<FftBuffers> buffers(static_cast<std::size_t>(workers)); // allocated here: workers never throw
    std::vector<float> maxima(std::size_t(workers), -std::numeric_limits<float>::infinity());
    {
        // The last range runs on the calling thread; leaving this block joins every jthread before
        // the maxima are read.
        std::vector<std::jthread> pool;
        for (int w = 0; w < workers; ++w) {
            // 3100 frames over 8 workers split as [0, 387), [387, 775), ... up to [2712, 3100);
            // the 64-bit products cannot overflow.
            const int first = int(std::int64_t(out.frameCount) * w / workers);
            const int last = int(std::int64_t(out.frameCount) * (w + 1) / workers);
            if (w + 1 == workers)
                frames(buffers[std::size_t(w)], first, last, maxima[std::size_t(w)]);
            else
                pool.emplace_back([&, w, first, last] { frames(buffers[std::size_t(w)], first, last, maxima[std::size_t(w)]); });
        }
    }

    // floor 80 dB below the loudest value of the whole signal, then scale to about [-1, 1]
    const float floorValue = *std::max_element(maxima.begin(), maxima.end()) - 8.0f;
    // With a global maximum of 2 the floor is -6, which maps to -0.5, and the maximum itself maps
    // to 1.5.
    for (float &v : out.values)
        v = (std::max(v, floorValue) + 4.0f) / 4.0f;
    return out;
}

} // namespace tellwick::engine
