// Speed and memory of the speech engine on random-weight models with the real shapes of tiny,
// base and small (f16). Each model is written and measured in child processes of its own so
// that peak memory belongs to one model.
//
//   engine_bench [threads]             all three sizes
//   engine_bench run <size> <file> [threads]   measure one model file (internal)
//   engine_bench write <size> <file>           write one model file (internal)

#include "SyntheticWhisperModel.h"
#include "engine/LogMel.h"
#include "engine/ThreadPool.h"
#include "engine/WhisperModelFile.h"
#include "engine/WhisperNetwork.h"

#include <algorithm>
#include <cblas.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace tellwick::engine;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

template<typename F>
double bestOf(int runs, F &&f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, seconds(t0, Clock::now()));
    }
    return best;
}

// sgemm throughput on the encoder's linear-layer shapes, as the engine calls it.
double sgemmGflops(int d, int threads)
{
    openblas_set_num_threads(threads);
    const int T = 1500;
    std::vector<float> a(std::size_t(T) * 4 * d, 0.5f), w(std::size_t(4) * d * d, 0.25f), c(std::size_t(T) * 4 * d);
    auto run = [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, d, d, 1.0f, a.data(), d, w.data(), d, 0.0f, c.data(), d);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, 4 * d, d, 1.0f, a.data(), d, w.data(), d, 0.0f, c.data(), 4 * d);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, d, 4 * d, 1.0f, a.data(), 4 * d, w.data(), 4 * d, 0.0f, c.data(), d);
    };
    run();
    const double flops = 2.0 * T * d * d * (1 + 4 + 4);
    const double gflops = flops / bestOf(3, run) / 1e9;
    openblas_set_num_threads(1); // as the engine runs it
    return gflops;
}

// Read bandwidth: every thread sums its share of a buffer far larger than the caches.
double bandwidthGBs(const std::vector<float> &buf, int threads)
{
    const std::size_t n = buf.size();
    std::vector<double> sums(static_cast<std::size_t>(threads));
    auto run = [&] {
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&, t] {
                const std::size_t b = n / std::size_t(threads) * std::size_t(t), e = b + n / std::size_t(threads);
                float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
                for (std::size_t i = b; i < e; i += 8) {
                    s0 += buf[i]; s1 += buf[i + 1]; s2 += buf[i + 2]; s3 += buf[i + 3];
                    s4 += buf[i + 4]; s5 += buf[i + 5]; s6 += buf[i + 6]; s7 += buf[i + 7];
                }
                sums[std::size_t(t)] = double(s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7);
            });
        for (auto &t : ts)
            t.join();
    };
    run();
    return double(n * 4) / bestOf(3, run) / 1e9;
}

double peakRssMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

int runChild(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int writeModel(const std::string &size, const std::string &path)
{
    SyntheticWhisperModel model(SyntheticWhisperModel::realShape(size), 42);
    model.write(path, TensorType::F16);
    return 0;
}

int measure(const std::string &size, const std::string &path, int threads)
{
    WhisperModelFile file(path);
    WhisperNetwork net(file, threads);
    const WhisperHyperParams &hp = file.hparams();
    const double d = hp.nAudioState, T = hp.nAudioCtx, L = hp.nAudioLayer;
    const double fileMB = double(file.fileSize()) / 1e6;

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> audio(480000);
    for (float &v : audio)
        v = u(rng);
    LogMel mel(file.melFilters(), hp.nMels);
    LogMel::Spectrogram spec;
    const double melTime = bestOf(3, [&] { spec = mel.computeExact(audio, threads); });

    std::vector<float> window(std::size_t(hp.nMels) * 3000), encoded;
    for (int m = 0; m < hp.nMels; ++m)
        for (int f = 0; f < 3000; ++f)
            window[std::size_t(m) * 3000 + std::size_t(f)] = spec.at(m, std::min(f, spec.frameCount - 1));
    const double encFlops = 2.0 * 3000 * d * 3 * hp.nMels + 2.0 * 1500 * 3 * d * d
        + L * (24.0 * T * d * d + 4.0 * T * T * d);
    net.encode(window.data(), encoded); // warm-up: pages the weights in

    WhisperNetwork::DecoderState state;
    net.beginWindow(encoded, state);
    std::vector<int> prompt(200);
    for (std::size_t i = 0; i < prompt.size(); ++i)
        prompt[i] = int(rng() % 50000);
    std::vector<float> logits;
    const int last[] = {199};
    net.decode(state, prompt, last, logits);
    auto decodeSteps = [&] {
        state.length = 200; // the cache stays full: positions 200..223
        const int steps = 24;
        const auto t0 = Clock::now();
        for (int i = 0; i < steps; ++i) {
            const int tok[] = {int(rng() % 50000)};
            const int row[] = {0};
            net.decode(state, tok, row, logits);
        }
        return seconds(t0, Clock::now()) / steps;
    };
    decodeSteps();
    const double rss = peakRssMB(); // before the buffers of the reference measurements

    // Weight bytes one decoder step reads: all decoder matrices except the cross-attention key
    // and value projections (used once per window), plus the tied embedding for the logits.
    double weightBytes = 0;
    for (const auto &[name, dims] : WhisperModelFile::expectedTensors(hp)) {
        if (name.rfind("decoder.", 0) != 0 || name.find("cross_attn.key") != std::string::npos
            || name.find("cross_attn.value.weight") != std::string::npos || name == "decoder.positional_embedding")
            continue;
        weightBytes += double(file.tensor(name).bytes);
    }

    // Engine and reference measured in alternation, best of each, so that other load on the
    // machine affects both alike.
    const std::vector<float> stream(std::size_t(1) << 27, 1.0f); // 512 MiB
    double encTime = 1e30, tokenTime = 1e30, sgemm = 0, bw = 0;
    for (int round = 0; round < 4; ++round) {
        encTime = std::min(encTime, bestOf(1, [&] { net.encode(window.data(), encoded); }));
        sgemm = std::max(sgemm, sgemmGflops(hp.nAudioState, threads));
        tokenTime = std::min(tokenTime, decodeSteps());
        bw = std::max(bw, bandwidthGBs(stream, threads));
    }
    const double encGflops = encFlops / encTime / 1e9;

    // The share of the encoder spent widening its stored matrices to f32 (done per matrix at
    // use, instead of keeping a widened copy of the model in memory).
    double widenTime;
    {
        ThreadPool pool(threads);
        std::vector<float> scratch;
        widenTime = bestOf(3, [&] {
            for (const auto &[name, dims] : WhisperModelFile::expectedTensors(hp)) {
                if (name.rfind("encoder.", 0) != 0 || dims.size() < 2 || name.find("bias") != std::string::npos
                    || name.find("positional") != std::string::npos)
                    continue;
                const TensorRecord &t = file.tensor(name);
                scratch.resize(std::size_t(t.elements()));
                const std::int64_t cols = dims[0] * (dims.size() == 3 ? dims[1] : 1);
                const std::size_t rowBytes = TensorCodec::rowBytes(t.type, cols);
                pool.parallelFor(t.elements() / cols, [&](std::int64_t b, std::int64_t e, int) {
                    TensorCodec::toFloat(t.type, t.data + std::size_t(b) * rowBytes, scratch.data() + b * cols,
                                         (e - b) * cols);
                });
            }
        });
    }
    const double tokenBound = weightBytes / (bw * 1e9);

    std::printf("\n== %s (f16, file %.0f MB, %d threads, OpenBLAS core %s)\n", size.c_str(), fileMB,
                threads, openblas_get_corename());
    std::printf("log-mel 30 s:            %8.1f ms\n", melTime * 1e3);
    std::printf("encoder window:          %8.1f ms  %6.1f GFLOPS (%.1f GFLOP)\n", encTime * 1e3, encGflops, encFlops / 1e9);
    std::printf("  of which widening f16: %6.1f ms (%.1f %%)\n", widenTime * 1e3, 100.0 * widenTime / encTime);
    std::printf("sgemm, encoder shapes:   %8.1f GFLOPS  -> encoder at %.0f %% (target >= 70 %%)\n", sgemm,
                100.0 * encGflops / sgemm);
    std::printf("decoder token (pos 200+): %7.2f ms; weights %.1f MB / %.1f GB/s = %.2f ms bound -> %.2f x (target <= 2)\n",
                tokenTime * 1e3, weightBytes / 1e6, bw, tokenBound * 1e3, tokenTime / tokenBound);
    std::printf("peak RSS:                %8.0f MB (target <= %.0f MB = 2.2 x file + 150)\n", rss, 2.2 * fileMB + 150);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int hw = int(std::max(1u, std::thread::hardware_concurrency()));
    if (argc >= 4 && std::string(argv[1]) == "write")
        return writeModel(argv[2], argv[3]);
    if (argc >= 4 && std::string(argv[1]) == "run")
        return measure(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : hw);

    const std::string threads = std::to_string(argc >= 2 ? std::atoi(argv[1]) : hw);
    const auto dir = std::filesystem::temp_directory_path() / ("engine_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int rc = 0;
    for (const char *size : {"tiny", "base", "small"}) {
        const std::string path = (dir / (std::string(size) + ".bin")).string();
        if (runChild({argv[0], "write", size, path}) != 0 || runChild({argv[0], "run", size, path, threads}) != 0)
            rc = 1;
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
    return rc;
}
