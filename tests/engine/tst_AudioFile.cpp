/*
 * Tests AudioFile::decode, which turns an audio file into float samples at 16 kHz mono, against
 * tones sox writes at setup, a fixture recording, and hand-built WAV and patched FLAC files.
 * initTestCase must run first: it writes the files into the temporary directory that later tests
 * and the hostile-audio data function read. Checks cover the length, level and frequency of
 * decoded signals, stopping through a stop token, truncated input, and the error kind, path and
 * wording for files that are not audio or whose headers fall outside the accepted ranges,
 * including how quickly those are refused.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "engine/AudioFile.h"
#include "engine/EngineError.h"

using tellwick::engine::AudioFile;
using tellwick::engine::EngineError;

namespace {

// Root mean square over [from, to); to must exceed from. A sine of amplitude A has an RMS of A/√2,
// so callers multiply by √2 to get A back.
double rms(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// Counts adjacent pairs where exactly one sample is negative; zero counts as non-negative.
int signChanges(const std::vector<float> &x, size_t from, size_t to)
{
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i)
        changes += (x[i - 1] < 0) != (x[i] < 0);
    return changes;
}

// A canonical PCM WAV file with whatever its header claims.
QByteArray wav(quint32 rate, quint16 channels, quint16 bits, const QByteArray &data)
{
    // The RIFF size is the 44-byte header plus the data, minus the 8 bytes of the RIFF tag and
    // size field.
    QByteArray out;
    // Each value is turned little-endian in place, and its bytes are appended.
    const auto put32 = [&out](quint32 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    const auto put16 = [&out](quint16 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    // For 2 channels of 16 bits this is 4 bytes per frame, giving a byte rate of 176400 at 44.1
    // kHz.
    const quint16 blockAlign = quint16(channels * bits / 8);
    out.append("RIFF");
    put32(quint32(36 + data.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(channels);
    put32(rate);
    put32(rate * blockAlign);
    put16(blockAlign);
    put16(bits);
    out.append("data");
    put32(quint32(data.size()));
    return out + data;
}

// The same FLAC file with another total length in its stream header.
QByteArray withFlacLength(QByteArray flac, quint64 samples)
{
    // STREAMINFO follows "fLaC" and its 4-byte block header; the length is the low 36 bits of
    // the big-endian word after the block and frame size fields
    constexpr int at = 4 + 4 + 10;
    quint64 word = qFromBigEndian<quint64>(flac.constData() + at);
    // The low 36 bits are cleared and the new count is or-ed in; a count wider than 36 bits would
    // spill into the higher fields. Four hours at 16 kHz, 230400000, fits with room to spare.
    word = (word & ~((quint64(1) << 36) - 1)) | samples;
    qToBigEndian(word, flac.data() + at);
    return flac;
}

} // namespace

// Files are made here with sox: 10 s of a 1 kHz tone, stereo at 44.1 kHz.
class AudioFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void sox(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("sox"), args);
        // Waits up to 30 s; a failure reports sox's error output.
        QVERIFY2(p.waitForFinished(30000) && p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QStringList tone{QStringLiteral("synth"), QStringLiteral("10.0"), QStringLiteral("sine"),
                               QStringLiteral("1000")};
        const QStringList stereo{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                 QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16")};
        // a name FFmpeg would read as a protocol prefix if it were taken as a URL
        sox(stereo + QStringList{path(QStringLiteral("tone:both.wav"))} + tone + QStringList{QStringLiteral("vol"), QStringLiteral("0.5")});
        sox(stereo + QStringList{path(QStringLiteral("tone.flac"))} + tone + QStringList{QStringLiteral("vol"), QStringLiteral("0.5")});
        sox(stereo + QStringList{path(QStringLiteral("tone.ogg"))} + tone + QStringList{QStringLiteral("vol"), QStringLiteral("0.5")});
        sox(stereo + QStringList{path(QStringLiteral("left.wav"))} + tone
            + QStringList{QStringLiteral("vol"), QStringLiteral("0.6"), QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("0")});
        sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
             path(QStringLiteral("mono.flac")), QStringLiteral("synth"), QStringLiteral("10.0"), QStringLiteral("sine"), QStringLiteral("440")});
    }

    void decodesToneTo16kMono_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("tolerance");
        // equal channels keep their level; one silent channel halves it (-3 dB mixing would not)
        QTest::newRow("wav") << "tone:both.wav" << 0.5 << 0.01;
        QTest::newRow("flac") << "tone.flac" << 0.5 << 0.01;
        QTest::newRow("ogg vorbis (lossy)") << "tone.ogg" << 0.5 << 0.05;
        // The tone at 0.6 mixed with a silent channel comes out at 0.3; -3 dB mixing would give
        // about 0.42.
        QTest::newRow("wav, left channel only") << "left.wav" << 0.3 << 0.01;
    }
    void decodesToneTo16kMono()
    {
        QFETCH(QString, file);
        QFETCH(double, amplitude);
        QFETCH(double, tolerance);
        const std::vector<float> x = AudioFile::decode(path(file).toStdString());
        // 10 s at 16 kHz is 160000 samples, with a slack of 2.
        QVERIFY2(std::abs(int(x.size()) - 160000) <= 2, qPrintable(QString::number(x.size())));
        // The window from 0.5 s to 1.5 s keeps the tone's start out of the measurement.
        const double level = rms(x, 8000, 24000) * std::sqrt(2.0);
        QVERIFY2(std::abs(level - amplitude) < amplitude * tolerance, qPrintable(QString::number(level)));
        // 1 kHz at 16 kHz: 2000 zero crossings per second
        QVERIFY(std::abs(signChanges(x, 8000, 24000) - 2000) <= 2);
    }

    void monoAt16kIsTakenAsIs()
    {
        const QString wav = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/jfk.wav");
        QFile f(wav);
        if (!f.open(QIODevice::ReadOnly))
            QSKIP("jfk.wav not found under TELLWICK_FIXTURES_DIR");
        const QByteArray bytes = f.readAll();
        // Samples start 8 bytes past the "data" tag, after its size field; a result above 8 means
        // the tag was found.
        const qsizetype data = bytes.indexOf("data") + 8;
        QVERIFY(data > 8);
        const auto *pcm = reinterpret_cast<const qint16 *>(bytes.constData() + data);
        const size_t count = size_t(bytes.size() - data) / 2;
        // 176000 16-bit samples are 11 s at 16 kHz.
        QCOMPARE(count, size_t(176000));

        const std::vector<float> x = AudioFile::decode(wav.toStdString());
        QCOMPARE(x.size(), count);
        for (size_t i = 0; i < count; ++i) {
            // Exact equality with each sample over 32768, so a 16 kHz mono file must pass through
            // with no resampling or mixing.
            if (x[i] != pcm[i] / 32768.0f)
                QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
        }
    }

    // Quitting during a batch: the decoding of a long file ends instead of running on.
    void aStopEndsTheDecoding()
    {
        std::stop_source stop;
        // The stop is requested before decoding starts, so decode must throw Stopped rather than
        // return samples.
        stop.request_stop();
        try {
            AudioFile::decode(path(QStringLiteral("tone.flac")).toStdString(), AudioFile::kMaxSeconds, stop.get_token());
            QFAIL("decoded in spite of the stop");
        } catch (const EngineError &e) {
            QCOMPARE(e.kind, EngineError::Kind::Stopped);
        }
    }

    void truncatedFileKeepsWhatDecodes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << "tone:both.wav";
        QTest::newRow("flac") << "tone.flac";
        QTest::newRow("ogg") << "tone.ogg";
    }
    void truncatedFileKeepsWhatDecodes()
    {
        QFETCH(QString, file);
        QFile whole(path(file));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // The part after ':' drops the "tone:" prefix, so the cut WAV is written as cut-both.wav.
        const QString cut = QStringLiteral("cut-") + file.section(QLatin1Char(':'), -1);
        // 60 % of the bytes; the whole file would give 160000 samples, 60 % about 96000.
        writeFile(cut, bytes.left(bytes.size() * 6 / 10));
        const std::vector<float> x = AudioFile::decode(path(cut).toStdString());
        // (Ogg spends the first few kilobytes on codec headers)
        QVERIFY2(x.size() > 64000 && x.size() < 100000, qPrintable(QString::number(x.size())));
    }

    void refusesWhatIsNotAudio_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        const int invalid = int(EngineError::Kind::InvalidData);
        // The explicit length keeps the embedded zero bytes, which the plain char-pointer
        // constructor would stop at; the image row below does the same.
        QByteArray header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
        QTest::newRow("text") << "notes.txt" << QByteArray("just some words, not sound\n") << invalid;
        QTest::newRow("empty file") << "empty.wav" << QByteArray() << invalid;
        QTest::newRow("image") << "dot.ppm" << QByteArray("P6\n1 1\n255\n\0\0\0", 14) << invalid;
        QTest::newRow("wav without samples") << "silent.wav" << header << invalid;
        // An empty name points at absent.wav, which is never written, so the error must be Io.
        QTest::newRow("missing file") << "" << QByteArray() << int(EngineError::Kind::Io);
        QTest::newRow("url-like name") << "http://127.0.0.1:9/x.wav" << QByteArray() << int(EngineError::Kind::Io);
    }
    void refusesWhatIsNotAudio()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        std::string target;
        if (file.isEmpty())
            target = path(QStringLiteral("absent.wav")).toStdString();
        else if (file.contains(QLatin1Char('/')))
            target = file.toStdString(); // must be looked up on disk, never fetched
        else {
            writeFile(file, bytes);
            target = path(file).toStdString();
        }
        try {
            AudioFile::decode(target);
            QFAIL("decoded");
        } catch (const EngineError &e) {
            QCOMPARE(int(e.kind), kind);
            // The message must name the path it failed on.
            QVERIFY2(std::string_view(e.what()).find(target) != std::string_view::npos, e.what());
        }
    }

    // Files whose headers claim what no recording has are refused from the header, before the
    // converter is set up or samples are held; a file that runs longer than its header says is
    // stopped at the length bound. Unbounded, the first two took 14 s and 5.9 GB, 4.3 s and 1.3 GB.
    void refusesHostileAudioQuickly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("maxSeconds"); // 0: the standard bound
        QTest::addColumn<QString>("named");

        QFile flacFile(path(QStringLiteral("mono.flac")));
        QVERIFY(flacFile.open(QIODevice::ReadOnly));
        const QByteArray flac = flacFile.readAll();

        // The first two rows pad their data so each whole file is 64 KiB and 928 bytes including
        // the 44-byte header.
        QTest::newRow("64 KiB at 1 Hz") << "rate1.wav" << wav(1, 1, 8, QByteArray(65536 - 44, '\x80')) << 0.0 << "sample rate of 1 Hz";
        QTest::newRow("928 bytes at 151,038,020 Hz") << "rate151m.wav" << wav(151038020, 1, 16, QByteArray(928 - 44, 0)) << 0.0 << "sample rate of 151038020 Hz";
        // 999 Hz and 768001 Hz lie just outside the accepted 1000 to 768000 Hz; 0 and 65 channels
        // lie outside 1 to 64.
        QTest::newRow("999 Hz") << "rate999.wav" << wav(999, 1, 16, QByteArray(2000, 0)) << 0.0 << "sample rate of 999 Hz";
        QTest::newRow("768,001 Hz") << "rate768001.wav" << wav(768001, 1, 16, QByteArray(2000, 0)) << 0.0 << "sample rate of 768001 Hz";
        QTest::newRow("no channels") << "ch0.wav" << wav(16000, 0, 16, QByteArray(2000, 0)) << 0.0 << "no audio channels";
        QTest::newRow("65 channels") << "ch65.wav" << wav(16000, 65, 16, QByteArray(65 * 2 * 100, 0)) << 0.0 << "65 channels";
        QTest::newRow("65535 channels") << "ch65535.wav" << wav(16000, 65535, 16, QByteArray(65535 * 2 * 2, 0)) << 0.0 << "65535 channels";
        // 16000 × 3600 × 4 samples are four hours at 16 kHz, over the standard bound the message
        // shows as 3:00:00.
        QTest::newRow("header says 4 hours") << "long.flac" << withFlacLength(flac, quint64(16000) * 3600 * 4) << 0.0 << "longer than 3:00:00";
        QTest::newRow("header says 10 s, bound 5 s") << "ten.flac" << flac << 5.0 << "longer than 0:00:05";
        // The header claims 1 s but the stream holds 10 s, so the refusal must come from counting
        // decoded samples against the 5 s bound.
        QTest::newRow("header says 1 s, holds 10 s, bound 5 s") << "lying.flac" << withFlacLength(flac, 16000) << 5.0 << "longer than 0:00:05";
        QTest::newRow("header gives no length, bound 5 s") << "unknown.flac" << withFlacLength(flac, 0) << 5.0 << "longer than 0:00:05";
    }
    void refusesHostileAudioQuickly()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(double, maxSeconds);
        QFETCH(QString, named);
        writeFile(file, bytes);
        const std::string target = path(file).toStdString();
        QElapsedTimer clock;
        clock.start();
        try {
            if (maxSeconds > 0)
                AudioFile::decode(target, maxSeconds);
            else
                AudioFile::decode(target);
            QFAIL("decoded");
        } catch (const EngineError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
            QCOMPARE(int(e.kind), int(EngineError::Kind::Unsupported));
            QVERIFY2(std::string_view(e.what()).find(target) != std::string_view::npos, e.what());
        }
        // Every refusal, including those found while decoding, must finish within 2 s of wall
        // time.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // The edges of the accepted range are audio like any other, and a file just inside the
    // length bound is whole.
    void acceptsTheEdgesOfTheBounds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<double>("maxSeconds");
        QTest::newRow("1000 Hz") << "rate1000.wav" << 1000u << quint16(1) << 0.0;
        QTest::newRow("768,000 Hz") << "rate768000.wav" << 768000u << quint16(1) << 0.0;
        QTest::newRow("64 channels") << "ch64.wav" << 16000u << quint16(64) << 0.0;
        QTest::newRow("2 s under a 2 s bound") << "two.wav" << 16000u << quint16(1) << 2.0;
    }
    void acceptsTheEdgesOfTheBounds()
    {
        QFETCH(QString, file);
        QFETCH(quint32, rate);
        QFETCH(quint16, channels);
        QFETCH(double, maxSeconds);
        // 2 s of a full-scale square wave, the same on every channel
        QByteArray data;
        // Each half period lasts rate/100 samples, so the square wave is 50 Hz at any rate; at
        // 1000 Hz that is 10 samples per half.
        for (quint32 i = 0; i < 2 * rate; ++i) {
            // ±16384 is half of full scale, so the decoded RMS should be 0.5.
            const qint16 v = qToLittleEndian<qint16>((i / (rate / 100)) % 2 ? 16384 : -16384);
            for (int c = 0; c < channels; ++c)
                data.append(reinterpret_cast<const char *>(&v), 2);
        }
        writeFile(file, wav(rate, channels, 16, data));
        const std::string target = path(file).toStdString();
        const std::vector<float> x = maxSeconds > 0 ? AudioFile::decode(target, maxSeconds)
                                                    : AudioFile::decode(target);
        // 2 s at 16 kHz is 32000 samples, with a slack of 2.
        QVERIFY2(std::abs(int(x.size()) - 32000) <= 2, qPrintable(QString::number(x.size())));
        // The window from 0.25 s to 1.75 s keeps the signal's edges out of the level check.
        QVERIFY2(std::abs(rms(x, 4000, 28000) - 0.5) < 0.05, qPrintable(QString::number(rms(x, 4000, 28000))));
    }
};

// A QCoreApplication is enough, as these tests show no widgets.
QTEST_GUILESS_MAIN(AudioFileTest)
#include "tst_AudioFile.moc"
