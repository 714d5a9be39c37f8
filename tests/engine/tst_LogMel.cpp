/*
 * Checks LogMel against a double-precision reference written out here, then checks properties that
 * need no fixture file: tone placement, thread-count independence, frame counts, the silence floor
 * and bank validation. The reference frames the audio with 400-sample periodic Hann windows at a
 * 160-sample hop, mirroring 200 samples past each end. It keeps the 201 non-negative-frequency
 * power bins and applies the mels × 201 filter bank. It then takes log10 with a 1e-10 floor,
 * clamps to 8 below the peak and rescales by (v+4)/4. computeExact covers the samples as given,
 * while compute appends 480000 zeros first and reports the unpadded frame count as contentFrames.
 */
#include <QFile>
#include <QTest>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/EngineError.h"
#include "engine/LogMel.h"

using tellwick::engine::EngineError;
using tellwick::engine::LogMel;

namespace {

// The reference front end written out directly: double precision, a plain DFT, the reflect
// padding spelled as mirror indices.
std::vector<double> referenceLogMel(const std::vector<float> &x, const std::vector<float> &filters, int mels)
{
    const int n = int(x.size());
    // The frame count is the floor of n/160; for example, 20807 samples give 130 frames, since
    // 130*160 = 20800.
    const int frames = n / 160;
    std::vector<double> out(size_t(mels) * size_t(frames));
    std::vector<double> cosT(400), sinT(400), power(201);
    for (int i = 0; i < 400; ++i) {
        cosT[size_t(i)] = std::cos(2 * std::numbers::pi * i / 400);
        sinT[size_t(i)] = std::sin(2 * std::numbers::pi * i / 400);
    }
    double peak = -1e300;
    for (int t = 0; t < frames; ++t) {
        double frame[400];
        for (int i = 0; i < 400; ++i) {
            // Frame t is centred on sample t*160, so j runs from t*160-200 to t*160+199. Indices
            // outside the signal mirror without repeating the edge sample: -1 maps to 1 and n maps
            // to n-2. Index -200 needs n-1 ≥ 200, which is why 201 samples is the shortest usable
            // input.
            int j = t * 160 - 200 + i;
            if (j < 0)
                j = -j;
            if (j > n - 1)
                j = 2 * (n - 1) - j;
            // Dividing the cosine by 400 rather than 399 makes this the periodic Hann window,
            // which the bin-leakage check in toneInItsBin relies on.
            frame[i] = x[size_t(j)] * (0.5 - 0.5 * cosT[size_t(i)]);
        }
        for (int k = 0; k <= 200; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 400; ++i) {
                // (k*i)%400 folds the angle into the one-period tables; k*i is at most 200*399,
                // which fits in an int.
                re += frame[i] * cosT[size_t((k * i) % 400)];
                im -= frame[i] * sinT[size_t((k * i) % 400)];
            }
            power[size_t(k)] = re * re + im * im;
        }
        for (int m = 0; m < mels; ++m) {
            double sum = 0;
            for (int k = 0; k <= 200; ++k)
                sum += filters[size_t(m) * 201 + size_t(k)] * power[size_t(k)];
            // Clamping at 1e-10 bounds a silent frame at log10 = -10 instead of producing minus
            // infinity.
            const double v = std::log10(std::max(sum, 1e-10));
            out[size_t(m) * size_t(frames) + size_t(t)] = v;
            peak = std::max(peak, v);
        }
    }
    for (double &v : out)
        v = (std::max(v, peak - 8.0) + 4.0) / 4.0;
    return out;
}

// Speech-like test signal: a few tones, a sweep and noise, with a quiet stretch.
std::vector<float> testSignal(int samples)
{
    // The fixed seed makes the signal identical on every run, so the tolerance check in
    // matchesReference is repeatable.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = i / 16000.0;
        // Every third 4000-sample stretch is scaled down 1000 times, giving the frames inside it
        // values near the clamp floor.
        const double loud = (i / 4000) % 3 == 2 ? 0.001 : 1.0;
        x[size_t(i)] = float(loud * (0.3 * std::sin(2 * std::numbers::pi * 220 * t)
                                     + 0.2 * std::sin(2 * std::numbers::pi * (500 + 3000 * t) * t)
                                     + 0.1 * std::sin(2 * std::numbers::pi * 3100 * t))
                             + noise(rng));
    }
    return x;
}

std::vector<float> identityBank()
{
    // Row k passes only FFT bin k, so with this bank LogMel outputs the scaled log power spectrum
    // itself.
    std::vector<float> bank(201 * 201, 0.0f);
    for (int k = 0; k < 201; ++k)
        bank[size_t(k) * 201 + size_t(k)] = 1.0f;
    return bank;
}

} // namespace

class LogMelTest : public QObject
{
    Q_OBJECT

    std::vector<float> fixtureBank(int mels)
    {
        // The fixture holds raw float values in host byte order, laid out as mels rows of 201
        // weights each.
        QFile f(QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/mel_filters_%1.f32").arg(mels));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray raw = f.readAll();
        // Integer division drops a trailing partial float; matchesReference then checks that the
        // size is exactly mels*201.
        std::vector<float> bank(size_t(raw.size()) / sizeof(float));
        memcpy(bank.data(), raw.constData(), bank.size() * sizeof(float));
        return bank;
    }

private slots:
    void matchesReference_data()
    {
        QTest::addColumn<int>("mels");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("padded");
        QTest::newRow("80 bins, 1.3 s") << 80 << 20807 << false;
        QTest::newRow("128 bins, 1.3 s") << 128 << 20807 << false;
        // At 201 samples the first window's mirror reaches exactly to the last sample.
        QTest::newRow("80 bins, shortest input") << 80 << 201 << false;
        // Padded rows compare compute against the reference run on the same audio with 480000
        // zeros appended.
        QTest::newRow("80 bins, clip plus 30 s of silence") << 80 << 24000 << true;
    }
    void matchesReference()
    {
        QFETCH(int, mels);
        QFETCH(int, samples);
        QFETCH(bool, padded);
        const std::vector<float> bank = fixtureBank(mels);
        if (bank.empty())
            QSKIP("mel filter fixtures not found under TELLWICK_FIXTURES_DIR");
        QCOMPARE(bank.size(), size_t(mels) * 201);
        const LogMel mel(bank, mels);
        const std::vector<float> audio = testSignal(samples);

        const auto spec = padded ? mel.compute(audio, 3) : mel.computeExact(audio, 3);
        std::vector<float> signal = audio;
        if (padded)
            signal.resize(signal.size() + 480000, 0.0f);
        const std::vector<double> expected = referenceLogMel(signal, bank, mels);
        QCOMPARE(spec.melCount, mels);
        QCOMPARE(size_t(spec.frameCount) * size_t(mels), expected.size());
        // contentFrames counts only the real samples, 20807/160 = 130 or 24000/160 = 150, even
        // when the output is padded.
        QCOMPARE(spec.contentFrames, samples / 160);
        double worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(double(spec.values[i]) - expected[i]));
        // The bound is an absolute difference in scaled units, allowing for float rather than
        // double arithmetic in LogMel.
        QVERIFY2(worst < 2e-4, qPrintable(QString::number(worst)));
    }

    void toneInItsBin_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("bin");
        // Bins are 16000/400 = 40 Hz wide, so 1000 Hz lands in bin 25, 40 Hz in bin 1, 7960 Hz in
        // bin 199, and 441 Hz (11.025 bins) is nearest bin 11.
        QTest::newRow("1 kHz") << 1000.0 << 25;
        QTest::newRow("40 Hz") << 40.0 << 1;
        QTest::newRow("7.96 kHz") << 7960.0 << 199;
        QTest::newRow("between bins, nearer 11") << 441.0 << 11;
    }
    void toneInItsBin()
    {
        QFETCH(double, hz);
        QFETCH(int, bin);
        // with an identity bank the output rows are the log power spectrum itself
        const LogMel spectrum(identityBank(), 201);
        std::vector<float> x(16000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / 16000.0));
        const auto spec = spectrum.computeExact(x, 4);
        for (const int frame : {2, 50, spec.frameCount - 2}) { // frames clear of the mirrored edges
            int best = 0;
            for (int k = 1; k < 201; ++k) {
                if (spec.at(k, frame) > spec.at(best, frame))
                    best = k;
            }
            QCOMPARE(best, bin);
        }
        // a periodic Hann window spreads a bin-centred tone over its two neighbours only:
        // |X| = A*N/4 at the bin, A*N/8 beside it, nothing further off (the floor, 8 below the peak)
        if (hz == 1000.0) {
            // With amplitude A = 0.5 and N = 400, A*N/4 = 50 and A*N/8 = 25, hence the powers 2500
            // and 625. Bin 30 sits at the clamp floor, 8 decades below log10(2500), which is
            // exactly 2 in scaled units.
            const auto scaled = [](double power) { return float((std::log10(power) + 4) / 4); };
            QVERIFY(std::abs(spec.at(25, 50) - scaled(50.0 * 50.0)) < 1e-4);
            QVERIFY(std::abs(spec.at(24, 50) - scaled(25.0 * 25.0)) < 1e-4);
            QVERIFY(std::abs(spec.at(26, 50) - scaled(25.0 * 25.0)) < 1e-4);
            QVERIFY(std::abs(spec.at(30, 50) - (scaled(50.0 * 50.0) - 2.0f)) < 1e-4);
        }
    }

    void threadCountDoesNotChangeValues()
    {
        const LogMel spectrum(identityBank(), 201);
        const std::vector<float> x = testSignal(50000);
        // The comparison below uses == rather than a tolerance, so every value must be
        // bit-identical for 2, 7 and 64 threads.
        const auto one = spectrum.compute(x, 1);
        for (const int threads : {2, 7, 64}) {
            const auto many = spectrum.compute(x, threads);
            QVERIFY(many.values == one.values);
        }
    }

    void frameCounts_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("exactFrames");
        // Exact frame counts are the floor of samples/160: 319 gives 1, 320 gives 2, and 480001
        // gives 3000.
        QTest::newRow("201") << 201 << 1;
        QTest::newRow("319") << 319 << 1;
        QTest::newRow("320") << 320 << 2;
        QTest::newRow("160k+7") << 160 * 123 + 7 << 123;
        QTest::newRow("30 s") << 480000 << 3000;
        QTest::newRow("30 s + 1") << 480001 << 3000;
        QTest::newRow("45.5 s") << 728000 << 4550;
    }
    void frameCounts()
    {
        QFETCH(int, samples);
        QFETCH(int, exactFrames);
        const LogMel spectrum(identityBank(), 201);
        const std::vector<float> x(size_t(samples), 0.25f);
        const auto exact = spectrum.computeExact(x, 2);
        QCOMPARE(exact.frameCount, exactFrames);
        QCOMPARE(LogMel::frameCount(size_t(samples)), exactFrames);
        const auto padded = spectrum.compute(x, 2);
        QCOMPARE(padded.contentFrames, exactFrames);
        // The padded count includes the appended zeros; for example, 201 samples give 480201/160 =
        // 3001 frames.
        QCOMPARE(padded.frameCount, (samples + 480000) / 160);
        QCOMPARE(padded.values.size(), size_t(201) * size_t(padded.frameCount));
    }

    void shortAndSilentInput()
    {
        const LogMel spectrum(identityBank(), 201);
        // 200 samples, one fewer than the shortest exact input, must throw rather than yield a
        // frame.
        QVERIFY_THROWS_EXCEPTION(EngineError, spectrum.computeExact(std::vector<float>(200), 1));
        // nothing or only silence: one full window, every value at the floor log10(1e-10)
        for (const size_t n : {size_t(0), size_t(17), size_t(1000)}) {
            const auto spec = spectrum.compute(std::vector<float>(n, 0.0f), 2);
            QCOMPARE(spec.frameCount, int((n + 480000) / 160));
            QCOMPARE(spec.contentFrames, int(n / 160));
            for (const float v : spec.values)
                QCOMPARE(v, -1.5f);
        }
    }

    void refusesMisshapenBank()
    {
        // 80*200 leaves each row one weight short of 201; an empty bank with 0 mels and a single
        // NaN weight must also be refused.
        QVERIFY_THROWS_EXCEPTION(EngineError, LogMel(std::vector<float>(80 * 200), 80));
        QVERIFY_THROWS_EXCEPTION(EngineError, LogMel(std::vector<float>(), 0));
        std::vector<float> bank(80 * 201, 0.1f);
        bank[500] = std::nanf("");
        QVERIFY_THROWS_EXCEPTION(EngineError, LogMel(bank, 80));
    }
};

QTEST_GUILESS_MAIN(LogMelTest)
#include "tst_LogMel.moc"
