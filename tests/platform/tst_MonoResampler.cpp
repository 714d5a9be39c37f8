#include <QTest>

#include "platform/MonoResampler.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {
// Interleaved sine of `frequency` on every channel.
std::vector<float> tone(int rate, int channels, double seconds, double frequency, float amplitude)
{
    const size_t frames = size_t(rate * seconds);
    std::vector<float> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

double rms(const std::vector<float> &s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Frequency from the zero crossings between `from` and `to` at 16 kHz.
double frequency(const std::vector<float> &s, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (double(to - from) / MonoResampler::targetRate);
}
} // namespace

class MonoResamplerTest : public QObject
{
    Q_OBJECT
private slots:
    void keepsToneAndLevel_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("blockOutput"); // a 4096-frame block gives about this many samples
        QTest::newRow("48 kHz stereo") << 48000 << 2 << 1365;
        QTest::newRow("44.1 kHz mono") << 44100 << 1 << 1486;
        QTest::newRow("16 kHz mono passes through") << 16000 << 1 << 4096;
        QTest::newRow("96 kHz, 6 channels") << 96000 << 6 << 682;
    }
    void keepsToneAndLevel()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, blockOutput);
        const auto in = tone(rate, channels, 2.0, 1000, 0.5f);
        MonoResampler r(rate, channels);
        std::vector<float> out;
        const size_t block = 4096 * size_t(channels);
        std::vector<size_t> sizes;
        for (size_t at = 0; at < in.size(); at += block) {
            const size_t n = std::min(block, in.size() - at);
            auto part = r.convert(in.data() + at, n / size_t(channels));
            sizes.push_back(part.size());
            out.insert(out.end(), part.begin(), part.end());
        }
        const auto tail = r.flush();
        out.insert(out.end(), tail.begin(), tail.end());

        // a steady block (past the filter's start-up) is the block arithmetic's size, give or
        // take the one sample the fraction carries
        QVERIFY2(std::abs(int(sizes[3]) - blockOutput) <= 1, qPrintable(QString::number(sizes[3])));
        // nothing is lost or invented over the whole signal
        QVERIFY2(std::abs(int(out.size()) - 32000) <= 2, qPrintable(QString::number(out.size())));
        // the tone stays 1 kHz, and averaging channels keeps its amplitude (rms of 0.5 sine)
        QVERIFY(std::abs(frequency(out, 1000, 31000) - 1000) < 5);
        QVERIFY2(std::abs(rms(out, 1000, 31000) - 0.5 / std::sqrt(2.0)) < 0.01,
                 qPrintable(QString::number(rms(out, 1000, 31000))));
    }

    void refusesImpossibleFormats()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MonoResampler(0, 2));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MonoResampler(48000, 0));
    }
};

QTEST_GUILESS_MAIN(MonoResamplerTest)
#include "tst_MonoResampler.moc"
