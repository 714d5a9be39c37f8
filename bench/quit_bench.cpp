// How long quitting the real program takes (SIGTERM, what a logout and "Quit Tellwick" do) while
// it loads the largest model and while it recognizes a dictation with it, over several runs; and
// how long that load and that recognition take when nothing stops them (the recognition left
// alone runs once: it takes minutes). The quit test's bound lies far between the quit and the
// recognition. The model has the real shape and zero weights. Run it under the test services
// (X server, PulseAudio with the virtual microphone):
//
//   bash scripts/test-services.sh build/bench/quit_bench [runs]

#include "BusyApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cblas.h>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

void print(const char *what, std::vector<qint64> ms)
{
    if (ms.empty()) {
        std::printf("%-48s no figures\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? double(ms[ms.size() / 2])
                                        : (double(ms[ms.size() / 2 - 1]) + double(ms[ms.size() / 2])) / 2.0;
    std::printf("%-48s median %7.0f ms   max %7lld ms   min %7lld ms   (%zu runs)\n", what, median,
                static_cast<long long>(ms.back()), static_cast<long long>(ms.front()), ms.size());
}

int fail(BusyApplication &app, const char *step)
{
    std::fprintf(stderr, "quit_bench: %s failed; the program's log ends with:\n%s\n", step, app.logTail().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    BusyApplication app;
    if (!app.missing().isEmpty()) {
        std::fprintf(stderr, "quit_bench: %s\n", qPrintable(app.missing()));
        return 1;
    }
    std::printf("machine: %u cores, OpenBLAS core %s, engine threads %u (one per core), load average %.1f\n",
                cores, openblas_get_corename(), cores, loadAverage());
    std::printf("model: openai_whisper-large-v3 (real shape, zero weights); dictation: a 1.5 s tone\n\n");

    std::vector<qint64> quitLoading, quitRecognizing, loads;
    QElapsedTimer clock;
    for (int run = 0; run < runs; ++run) {
        if (!app.start() || !app.waitUntilLoading())
            return fail(app, "starting the load");
        const qint64 ms = app.quit(60000);
        if (ms < 0 || !app.endedCleanly())
            return fail(app, "quitting during the load");
        quitLoading.push_back(ms);
    }
    for (int run = 0; run < runs; ++run) {
        if (!app.start() || !app.waitUntilLoading())
            return fail(app, "starting the load");
        clock.start();
        if (!app.waitUntilLoaded())
            return fail(app, "loading the model");
        loads.push_back(clock.elapsed());
        if (!app.dictate(1.5))
            return fail(app, "dictating");
        const qint64 ms = app.quit(120000);
        if (ms < 0 || !app.endedCleanly())
            return fail(app, "quitting during the recognition");
        quitRecognizing.push_back(ms);
    }
    // one recognition left to its end
    std::vector<qint64> recognition;
    if (!app.start() || !app.waitUntilLoaded() || !app.dictate(1.5))
        return fail(app, "dictating");
    clock.start();
    if (!app.waitUntilRecognized(1800000))
        return fail(app, "recognizing");
    recognition.push_back(clock.elapsed());
    app.quit(120000);

    print("quit while the model loads:", quitLoading);
    print("quit while a dictation is recognized:", quitRecognizing);
    print("the load left alone (from reading the model):", loads);
    print("the recognition left alone:", recognition);
    std::printf("load average at the end %.1f\n", loadAverage());
    return 0;
}
