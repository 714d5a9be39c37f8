#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "engine/AudioFile.h"
#include "engine/EngineError.h"

using tellwick::engine::AudioFile;
using tellwick::engine::EngineError;

namespace {

double rms(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

int signChanges(const std::vector<float> &x, size_t from, size_t to)
{
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i)
        changes += (x[i - 1] < 0) != (x[i] < 0);
    return changes;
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
        QTest::newRow("wav, left channel only") << "left.wav" << 0.3 << 0.01;
    }
    void decodesToneTo16kMono()
    {
        QFETCH(QString, file);
        QFETCH(double, amplitude);
        QFETCH(double, tolerance);
        const std::vector<float> x = AudioFile::decode(path(file).toStdString());
        QVERIFY2(std::abs(int(x.size()) - 160000) <= 2, qPrintable(QString::number(x.size())));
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
        const qsizetype data = bytes.indexOf("data") + 8;
        QVERIFY(data > 8);
        const auto *pcm = reinterpret_cast<const qint16 *>(bytes.constData() + data);
        const size_t count = size_t(bytes.size() - data) / 2;
        QCOMPARE(count, size_t(176000));

        const std::vector<float> x = AudioFile::decode(wav.toStdString());
        QCOMPARE(x.size(), count);
        for (size_t i = 0; i < count; ++i) {
            if (x[i] != pcm[i] / 32768.0f)
                QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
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
        const QString cut = QStringLiteral("cut-") + file.section(QLatin1Char(':'), -1);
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
        QByteArray header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
        QTest::newRow("text") << "notes.txt" << QByteArray("just some words, not sound\n") << invalid;
        QTest::newRow("empty file") << "empty.wav" << QByteArray() << invalid;
        QTest::newRow("image") << "dot.ppm" << QByteArray("P6\n1 1\n255\n\0\0\0", 14) << invalid;
        QTest::newRow("wav without samples") << "silent.wav" << header << invalid;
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
            QVERIFY2(std::string_view(e.what()).find(target) != std::string_view::npos, e.what());
        }
    }
};

QTEST_GUILESS_MAIN(AudioFileTest)
#include "tst_AudioFile.moc"
