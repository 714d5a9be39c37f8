/*
 * Checks the ggml Whisper model file reader and the tensor codec. Weightless fixtures must yield
 * the expected header, filter bank and vocabulary, but the engine refuses them for inference. A
 * small synthetic F16 model, built once in initTestCase, is cut short or has single int32 fields
 * overwritten to show that each damaged part throws EngineError with a message naming the fault.
 * Hand-built quantized blocks and half-float values check dequantization and f16 conversion
 * element by element.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "SyntheticWhisperModel.h"
#include "engine/EngineError.h"
#include "engine/TensorCodec.h"
#include "engine/WhisperEngine.h"
#include "engine/WhisperModelFile.h"

#include <cmath>
#include <cstring>

using namespace tellwick::engine;

namespace {

// Resolves a name under the whisper fixtures folder set at build time.
QString fixture(const QString &name)
{
    return QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/") + name;
}

// Returns an empty array when the file cannot be opened, so a failed read becomes an empty file
// when written back.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Truncates before writing and checks that every byte was written.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Overwrites four bytes in host byte order at a byte offset; the caller must keep at + 4 within
// the array.
void put32(QByteArray &b, qsizetype at, std::int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

class WhisperModelFileTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before any data function, so m_synthetic exists when the truncation and corruption rows
    // are built; skipping here skips every test in the class.
    void initTestCase()
    {
        if (!QFile::exists(fixture("for-tests-ggml-tiny.bin")))
            QSKIP("the whisper fixtures folder is missing");
        QVERIFY(m_dir.isValid());
        SyntheticWhisperModel model({}, 1);
        // Two one-byte tokens keep the vocabulary section at a fixed size; m_tensorStart is
        // computed from exactly this vocabulary and must change if it does.
        model.vocabulary() = {"!", "\""};
        m_synthetic = m_dir.filePath("synthetic.bin");
        model.write(m_synthetic.toStdString(), TensorType::F16);
    }

    // The weightless test files: header, filters and vocabulary load; inference is refused.
    void weightlessFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("vocab");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("layers");
        QTest::addColumn<bool>("multilingual");
        QTest::newRow("tiny") << "for-tests-ggml-tiny.bin" << 51865 << 384 << 4 << true;
        QTest::newRow("tiny.en") << "for-tests-ggml-tiny.en.bin" << 51864 << 384 << 4 << false;
        QTest::newRow("large") << "for-tests-ggml-large.bin" << 51865 << 1280 << 32 << true;
    }
    void weightlessFixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, vocab);
        QFETCH(int, state);
        QFETCH(int, layers);
        QFETCH(bool, multilingual);
        WhisperModelFile f(fixture(file).toStdString());
        QCOMPARE(f.hparams().nVocab, vocab);
        QCOMPARE(f.hparams().nAudioState, state);
        QCOMPARE(f.hparams().nTextLayer, layers);
        QCOMPARE(f.hparams().nMels, 80);
        QCOMPARE(f.hparams().multilingual(), multilingual);
        // The listed token count is checked apart from nVocab, since the fixtures give 50257
        // entries for every header vocabulary size here.
        QCOMPARE(f.vocabulary().size(), std::size_t(50257));
        QCOMPARE(f.vocabulary()[0], std::string("!"));
        QVERIFY(!f.hasWeights());

        const QByteArray filters = readAll(fixture("mel_filters_80.f32"));
        // The reference is raw float32, so its byte size must be four times the filter count
        // before the values are compared to 1e-6.
        QCOMPARE(filters.size(), qsizetype(f.melFilters().size() * 4));
        const float *reference = reinterpret_cast<const float *>(filters.constData());
        for (std::size_t i = 0; i < f.melFilters().size(); ++i)
            QVERIFY(std::fabs(reference[i] - f.melFilters()[i]) < 1e-6f);

        // Loading must throw an EngineError whose message contains "no weights"; any other text
        // fails the row.
        try {
            WhisperEngine engine(fixture(file).toStdString());
            QFAIL("a weightless model was accepted for inference");
        } catch (const EngineError &e) {
            QVERIFY2(std::string(e.what()).find("no weights") != std::string::npos, e.what());
        }
    }

    // Every cut of a file, in each of its parts, is refused with an EngineError.
    void truncatedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qsizetype>("keep");
        const QString tiny = fixture("for-tests-ggml-tiny.bin");
        // The cuts fall in the magic, the header, the filter bank, just after the vocabulary
        // starts, and further on; the synthetic cuts reach the tensor records, down to one byte
        // short of a whole file.
        for (qsizetype keep : {qsizetype(0), qsizetype(3), qsizetype(30), qsizetype(60),
                               qsizetype(56 + 80 * 201 * 4 + 2), qsizetype(100000)})
            QTest::addRow("fixture %lld", static_cast<long long>(keep)) << tiny << keep;
        const qsizetype size = QFileInfo(m_synthetic).size();
        for (qsizetype keep : {qsizetype(70000), size / 3, size - 1})
            QTest::addRow("synthetic %lld", static_cast<long long>(keep)) << m_synthetic << keep;
    }
    void truncatedFilesAreRefused()
    {
        QFETCH(QString, source);
        QFETCH(qsizetype, keep);
        const QString path = m_dir.filePath("cut.bin");
        writeAll(path, readAll(source).left(keep));
        // A crash or an exception of another type fails the row, as does a file that loads.
        QVERIFY_THROWS_EXCEPTION(EngineError, WhisperModelFile(path.toStdString()));
    }

    // Damaged fields are refused, each with a message naming the fault.
    void corruptFilesAreRefused_data()
    {
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        // vocabStart skips the header and the 80 by 201 float32 filter values to land on the token
        // count; each row below overwrites one int32 there or in the header and expects the given
        // words in the message.
        const qsizetype vocabStart = 56 + 80 * 201 * 4;
        const qsizetype tensors = m_tensorStart;
        QTest::newRow("magic") << qsizetype(0) << 0x46554747 << "magic";
        QTest::newRow("vocabulary size") << qsizetype(4) << 50000 << "vocabulary size";
        QTest::newRow("mel bands") << qsizetype(40) << 81 << "mel band";
        QTest::newRow("heads") << qsizetype(16) << 7 << "head count";
        QTest::newRow("audio context") << qsizetype(8) << 3000 << "audio context";
        QTest::newRow("old quantization") << qsizetype(44) << 1008 << "quantization";
        QTest::newRow("filter rows") << qsizetype(48) << 128 << "filter bank";
        QTest::newRow("token count") << vocabStart << 60000 << "vocabulary size";
        QTest::newRow("token length") << vocabStart + 4 << 0x7fffffff << "token length";
        // A tensor record begins with its dimension count, name length and type at +0, +4 and +8,
        // then one int32 per dimension, the name and the data, so +12 is the first dimension.
        QTest::newRow("dimension count") << tensors << 9 << "dimension count";
        QTest::newRow("name length") << tensors + 4 << 100000 << "name length";
        QTest::newRow("tensor type") << tensors + 8 << 99 << "unsupported type";
        QTest::newRow("tensor shape") << tensors + 12 << 65 << "shape";
    }
    void corruptFilesAreRefused()
    {
        QFETCH(qsizetype, offset);
        QFETCH(int, value);
        QFETCH(QString, message);
        // Each row corrupts a fresh copy, so m_synthetic stays intact for the next rows.
        QByteArray bytes = readAll(m_synthetic);
        put32(bytes, offset, value);
        const QString path = m_dir.filePath("corrupt.bin");
        writeAll(path, bytes);
        try {
            WhisperModelFile f(path.toStdString());
            QFAIL("a corrupt file was accepted");
        } catch (const EngineError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void missingOrDuplicateTensorIsRefused()
    {
        // Drop the last tensor record: the file ends cleanly but a tensor is missing.
        WhisperModelFile whole(m_synthetic.toStdString());
        const QByteArray bytes = readAll(m_synthetic);
        const auto expected = WhisperModelFile::expectedTensors(whole.hparams());
        // Relies on the synthetic writer emitting tensors in the same order as this ordered
        // container, so the greatest name is the final record.
        const std::string lastName = expected.rbegin()->first; // written last
        const TensorRecord &rec = whole.tensor(lastName);
        // Record size follows the layout above; a one-dimension tensor named "x" with 8 data bytes
        // takes 12 + 4 + 1 + 8 = 25 bytes.
        const qsizetype recordSize = 12 + 4 * rec.nDims + qsizetype(lastName.size()) + qsizetype(rec.bytes);
        const QString path = m_dir.filePath("missing.bin");
        // Removing exactly one whole record leaves a file with no short read, so the error must
        // come from the completeness check.
        writeAll(path, bytes.left(bytes.size() - recordSize));
        try {
            WhisperModelFile f(path.toStdString());
            QFAIL("a file with a missing tensor was accepted");
        } catch (const EngineError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("missing"), e.what());
        }
        // Appending a copy of the last record gives a complete file in which one name appears
        // twice.
        writeAll(path, bytes + bytes.right(recordSize));
        try {
            WhisperModelFile f(path.toStdString());
            QFAIL("a file with a duplicate tensor was accepted");
        } catch (const EngineError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("twice"), e.what());
        }
    }

    void missingFileIsAnIoError()
    {
        try {
            WhisperModelFile f(m_dir.filePath("absent.bin").toStdString());
            QFAIL("a missing file was accepted");
        } catch (const EngineError &e) {
            // Kind Io separates a file that cannot be opened from one whose content is malformed.
            QCOMPARE(e.kind, EngineError::Kind::Io);
        }
    }

    // Hand-built blocks: scale 0.5 (f16 0x3800), min -1 (0xbc00) where the type has one.
    void dequantizesBlocks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QList<float>>("expected"); // elements 0, 1, 15, 16, 31
        // A q8_0 block is the f16 scale followed by 32 signed bytes; with scale 0.5, element 0 is
        // -128 × 0.5 = -64, element 1 is 127 × 0.5 = 63.5 and element 31 is (31 - 16) × 0.5 = 7.5.
        QByteArray q8("\x00\x38", 2);
        for (int j = 0; j < 32; ++j)
            q8.append(char(j == 0 ? -128 : j == 1 ? 127 : j - 16));
        QTest::newRow("q8_0") << int(TensorType::Q8_0) << q8 << QList<float>{-64.0f, 63.5f, -0.5f, 0.0f, 7.5f};

        // Nibbles: low = j & 15, high = 15 - (j & 15); qh: bit 0 and bit 31 set.
        auto nibbles = [](QByteArray b) {
            for (int j = 0; j < 16; ++j)
                b.append(char((j & 15) | ((15 - j) << 4)));
            return b;
        };
        QTest::newRow("q4_0") << int(TensorType::Q4_0) << nibbles(QByteArray("\x00\x38", 2))
                              << QList<float>{-4.0f, -3.5f, 3.5f, 3.5f, -4.0f};
        QTest::newRow("q4_1") << int(TensorType::Q4_1) << nibbles(QByteArray("\x00\x38\x00\xbc", 4))
                              << QList<float>{-1.0f, -0.5f, 6.5f, 6.5f, -1.0f};
        QTest::newRow("q5_0") << int(TensorType::Q5_0) << nibbles(QByteArray("\x00\x38\x01\x00\x00\x80", 6))
                              << QList<float>{0.0f, -7.5f, -0.5f, -0.5f, 0.0f};
        QTest::newRow("q5_1") << int(TensorType::Q5_1) << nibbles(QByteArray("\x00\x38\x00\xbc\x01\x00\x00\x80", 8))
                              << QList<float>{7.0f, -0.5f, 6.5f, 6.5f, 7.0f};
        // Negative scale.
        QTest::newRow("q5_0 negative") << int(TensorType::Q5_0) << nibbles(QByteArray("\x00\xb8\x00\x00\x00\x00", 6))
                                       << QList<float>{8.0f, 7.5f, 0.5f, 0.5f, 8.0f};
    }
    void dequantizesBlocks()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, block);
        QFETCH(QList<float>, expected);
        // Each block decodes to 32 values, which out must hold, so the hand-built bytes must be
        // exactly one block of the type.
        QCOMPARE(block.size(), qsizetype(TensorCodec::blockBytes(TensorType(type))));
        float out[32];
        TensorCodec::toFloat(TensorType(type), reinterpret_cast<const std::uint8_t *>(block.constData()), out, 32);
        const int at[] = {0, 1, 15, 16, 31};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(out[at[i]], expected[i]);
    }

    void halfFloats()
    {
        // Each value is exactly representable in half precision, including the largest finite, the
        // smallest normal and the smallest subnormal, so the round trip must return it unchanged.
        for (float f : {0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 6.1035156e-05f, 5.9604645e-08f, 0.333251953125f})
            QCOMPARE(TensorCodec::halfToFloat(TensorCodec::floatToHalf(f)), f);
        // A value beyond the half-precision range must encode as 0x7c00, the half-precision
        // infinity.
        QCOMPARE(TensorCodec::floatToHalf(1e6f), std::uint16_t(0x7c00));
        // Decoding a fixed bit pattern checks halfToFloat independently of floatToHalf.
        QCOMPARE(TensorCodec::halfToFloat(0x3555), 0.333251953125f);
    }

private:
    // Holds every file the tests write and is removed with the test object.
    QTemporaryDir m_dir;
    QString m_synthetic;
    // The synthetic model's two one-byte tokens precede its first tensor record.
    qsizetype m_tensorStart = 56 + 80 * 201 * 4 + 4 + 2 * 5;
};

QTEST_GUILESS_MAIN(WhisperModelFileTest)
#include "tst_WhisperModelFile.moc"
