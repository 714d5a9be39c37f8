/*
 * Checks Tokenizer against TiktokenBpe, an independent BPE reference built from rank files. It
 * covers special-token ids per vocabulary size, language lookups, encoding that matches the
 * reference id for id, lossless decoding, control-token text, invalid UTF-8 and rejection of
 * damaged tokenizer JSON. initTestCase loads three tokenizers once: one from JSON text, one from a
 * file, and an English-only one whose JSON the reference generates from its rank file. The cases
 * that use them call requireFixtures first.
 */
#include <QFile>
#include <QTest>
#include <limits>
#include <memory>
#include <optional>

#include "TiktokenBpe.h"
#include "engine/EngineError.h"
#include "engine/Tokenizer.h"

using tellwick::engine::EngineError;
using tellwick::engine::Tokenizer;

// The tokenizer files are the real hub files; the reference side is an independent BPE over the
// reference's own rank files. No English-only tokenizer.json is available, so that one is built
// from gpt2.tiktoken by the test support.
class TokenizerTest : public QObject
{
    Q_OBJECT

    QString m_dir = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper");
    // These optionals stay empty if initTestCase skipped because the fixture files were missing.
    std::optional<Tokenizer> m_tiny, m_v3, m_english;
    std::unique_ptr<TiktokenBpe> m_multilingualRanks, m_gpt2Ranks;
    // The raw JSON is kept so that rejectsBrokenFiles can damage copies of it without reading the
    // file again.
    QByteArray m_tinyJson;

    void requireFixtures()
    {
        // Only m_tiny is tested, because all three tokenizers are loaded together in initTestCase.
        if (!m_tiny)
            QSKIP("tokenizer fixtures not found under TELLWICK_FIXTURES_DIR");
    }

    static QList<int> toList(const std::vector<int> &ids) { return QList<int>(ids.begin(), ids.end()); }

    // Concatenating the raw bytes of each id must reproduce the input exactly, including invalid
    // UTF-8 that decode would replace.
    static std::string joinedBytes(const Tokenizer &t, const std::vector<int> &ids)
    {
        std::string s;
        for (const int id : ids)
            s += t.tokenBytes(id);
        return s;
    }

private slots:
    void initTestCase()
    {
        QFile tiny(m_dir + QStringLiteral("/whisper-tiny.tokenizer.json"));
        if (!tiny.open(QIODevice::ReadOnly))
            QSKIP("tokenizer fixtures not found under TELLWICK_FIXTURES_DIR"); // skips every case
        m_tinyJson = tiny.readAll();
        // The view passed here points into the member m_tinyJson.
        m_tiny = Tokenizer::fromJson(std::string_view(m_tinyJson.constData(), size_t(m_tinyJson.size())));
        m_v3 = Tokenizer::fromFile((m_dir + QStringLiteral("/whisper-large-v3.tokenizer.json")).toStdString());
        m_multilingualRanks = std::make_unique<TiktokenBpe>(m_dir + QStringLiteral("/multilingual.tiktoken"));
        m_gpt2Ranks = std::make_unique<TiktokenBpe>(m_dir + QStringLiteral("/gpt2.tiktoken"));
        // 51864 is the English-only size from specialIds, matching the vocabularySize checked in
        // fileVocabularies.
        const QByteArray english = m_gpt2Ranks->tokenizerJson(51864);
        m_english = Tokenizer::fromJson(std::string_view(english.constData(), size_t(english.size())));
    }

    void specialIds_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("ids"); // eot sot first-language count translate transcribe
                                             // startoflm startofprev nospeech notimestamps <|0.00|>
        QTest::newRow("English-only") << 51864
                                      << QList<int>{50256, 50257, 50258, 99, 50357, 50358, 50359, 50360, 50361, 50362, 50363};
        QTest::newRow("multilingual") << 51865
                                      << QList<int>{50257, 50258, 50259, 99, 50358, 50359, 50360, 50361, 50362, 50363, 50364};
        // large-v3 has 100 languages instead of 99, which pushes every id after the language block
        // up by one.
        QTest::newRow("large-v3") << 51866
                                  << QList<int>{50257, 50258, 50259, 100, 50359, 50360, 50361, 50362, 50363, 50364, 50365};
    }
    void specialIds()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, ids);
        const auto s = Tokenizer::Specials::forVocabularySize(size);
        QCOMPARE((QList<int>{s.endOfText, s.startOfTranscript, s.firstLanguage, s.languageCount, s.translate,
                             s.transcribe, s.startOfLm, s.startOfPrev, s.noSpeech, s.noTimestamps,
                             s.timestampBegin}),
                 ids);
        // Of the three sizes accepted, only 51864 is English-only.
        QCOMPARE(s.multilingual, size != 51864);
        // For example, multilingual timestampBegin 50364 + 1500 = 51864, the last id of 51865, so
        // the 1500 steps from 0.00 to 30.00 are 0.02 s each.
        QCOMPARE(s.timestampBegin + 1500, size - 1); // <|30.00|> is the last id
    }

    void otherSizesAreRefused()
    {
        // The values sit one below and one above the accepted range. 51864+65536 differs from an
        // accepted size only above the low 16 bits, so the check has to compare the whole value.
        for (const int size : {0, 51863, 51867, 51864 + 65536}) {
            try {
                Tokenizer::Specials::forVocabularySize(size);
                QFAIL("accepted");
            } catch (const EngineError &e) {
                QCOMPARE(e.kind, EngineError::Kind::Unsupported);
            }
        }
    }

    void fileVocabularies()
    {
        requireFixtures();
        QCOMPARE(m_tiny->vocabularySize(), 51865);
        QCOMPARE(m_v3->vocabularySize(), 51866);
        QCOMPARE(m_english->vocabularySize(), 51864); // built without timestamp entries

        // Language ids count up from firstLanguage 50259: ja is seventh after en, and su at 50357
        // is the 99th and last in this vocabulary.
        QCOMPARE(m_tiny->languageToken("en"), std::optional<int>(50259));
        QCOMPARE(m_tiny->languageToken("ja"), std::optional<int>(50266));
        QCOMPARE(m_tiny->languageToken("su"), std::optional<int>(50357));
        QCOMPARE(m_tiny->languageToken("yue"), std::nullopt);
        // yue exists only with the 100 languages of large-v3, where it takes the slot that
        // translate uses in the tiny vocabulary.
        QCOMPARE(m_v3->languageToken("yue"), std::optional<int>(50358));
        QCOMPARE(m_tiny->languageToken("xx"), std::nullopt);
        QCOMPARE(m_english->languageToken("en"), std::optional<int>(50258));
        QCOMPARE(m_v3->languageCode(50266), std::string_view("ja"));
        QCOMPARE(m_v3->languageCode(50358), std::string_view("yue"));
        QVERIFY(m_tiny->languageCode(50358).empty()); // translate in this vocabulary
        QVERIFY(m_tiny->languageCode(50258).empty());
        // ids far below the language tokens are no language (no wrap-around on the way)
        QVERIFY(m_tiny->languageCode(std::numeric_limits<int>::min()).empty());
        QVERIFY(m_tiny->languageCode(std::numeric_limits<int>::min() + 50259).empty());
        QVERIFY(m_tiny->languageCode(std::numeric_limits<int>::max()).empty());

        // the multilingual base vocabulary ends with an ordinary empty token
        QVERIFY(!m_tiny->isSpecial(50256));
        QVERIFY(m_tiny->tokenBytes(50256).empty());
        QVERIFY(m_tiny->isSpecial(50257));
        // In the English-only vocabulary 50256 is end-of-text, so it is special there.
        QVERIFY(m_english->isSpecial(50256));
        // large-v3 timestampBegin is 50365, so 50364 is a non-timestamp special.
        QVERIFY(m_v3->isTimestamp(50365) && !m_v3->isTimestamp(50364));
        QCOMPARE(m_tiny->tokenBytes(220), std::string(" "));
        // 51864 is the last timestamp in tiny and has no bytes; an id of -1 is out of range and
        // returns empty rather than throwing.
        QVERIFY(m_tiny->tokenBytes(51864).empty());
        QVERIFY(m_tiny->tokenBytes(-1).empty());
    }

    void encodeMatchesReference_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one space") << QStringLiteral(" ");
        QTest::newRow("ascii") << QStringLiteral("Hello world, this is a test.");
        QTest::newRow("leading space") << QStringLiteral(" And so my fellow Americans, ask not");
        QTest::newRow("runs of spaces") << QStringLiteral("a  b   c    ");
        QTest::newRow("tabs and line breaks") << QStringLiteral("line one\n\nline two\t x \r\n  y");
        QTest::newRow("contractions") << QStringLiteral("I'm sure they'll say it's 'quoted' DON'T we've");
        QTest::newRow("numbers") << QStringLiteral("3.14159 1234567890 ½ ٣٤ 2026-12-14");
        QTest::newRow("punctuation") << QStringLiteral("«Hmm...» -- (ok) [x] {y} <|endoftext|> ♪♪ 「はい」");
        QTest::newRow("japanese") << QStringLiteral("こんにちは、世界。今日はいい天気ですね！東京都渋谷区で会議があります。");
        QTest::newRow("japanese with spaces") << QStringLiteral(" 改行　全角スペース　と ｶﾀｶﾅ");
        QTest::newRow("chinese and korean") << QStringLiteral("我们今天去北京。 안녕하세요 세계");
        QTest::newRow("rare ideographs") << QStringLiteral("𠮷野家 鬱 𩸽");
        QTest::newRow("emoji") << QStringLiteral("👍🏽 🇯🇵 ❤️ 👨‍👩‍👧 ok👌");
        QTest::newRow("accents and combining marks") << QStringLiteral("café naïve e\u0301 Ångström");
        QTest::newRow("cyrillic arabic hebrew") << QStringLiteral("Привет мир مرحبا שלום");
        // This row mixes no-break, ideographic and em spaces with an ordinary space, so the
        // pre-tokenizer's whitespace handling is compared.
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral("a\u00a0b\u3000c \u2003d");
        QTest::newRow("long japanese piece") << QStringLiteral("音声認識").repeated(150);
        // "long word" is a single 2000-character piece that BPE has to merge down.
        QTest::newRow("long word") << QStringLiteral("ab").repeated(1000);
    }
    void encodeMatchesReference()
    {
        requireFixtures();
        QFETCH(QString, text);
        // toStdString yields UTF-8, which is what Tokenizer::encode consumes.
        const std::string utf8 = text.toStdString();
        const QList<int> multilingual = m_multilingualRanks->encode(text);
        const QList<int> english = m_gpt2Ranks->encode(text);

        // tiny and large-v3 share the multilingual ranks, so both must produce the same reference
        // ids; the English tokenizer uses the other rank file.
        QCOMPARE(toList(m_tiny->encode(utf8)), multilingual);
        QCOMPARE(toList(m_v3->encode(utf8)), multilingual);
        QCOMPARE(toList(m_english->encode(utf8)), english);
        // Each of the two rank sets gets a round trip: both the raw token bytes and decode must
        // give back the input.
        for (const Tokenizer *t : {&*m_tiny, &*m_english}) {
            const auto ids = t->encode(utf8);
            QCOMPARE(joinedBytes(*t, ids), utf8);
            QCOMPARE(t->decode(ids), utf8);
        }
    }

    void knownIds()
    {
        requireFixtures();
        // values computed independently of both implementations
        QCOMPARE(m_tiny->encode(" "), std::vector<int>{220});
        // The same text maps to different single ids under the two rank sets.
        QCOMPARE(m_tiny->encode(" -"), std::vector<int>{359});
        QCOMPARE(m_english->encode(" -"), std::vector<int>{532});
        QCOMPARE(m_tiny->encode(" '"), std::vector<int>{922});
        QCOMPARE(m_english->encode(" '"), std::vector<int>{705});
    }

    void controlTokenTextStaysText()
    {
        requireFixtures();
        // Text spelled like control tokens must encode as ordinary pieces, none of them special,
        // and decode back unchanged.
        const std::string text = "<|endoftext|><|startoftranscript|><|ja|><|0.00|>";
        const auto ids = m_tiny->encode(text);
        for (const int id : ids)
            QVERIFY(!m_tiny->isSpecial(id));
        QCOMPARE(m_tiny->decode(ids), text);
    }

    void decodeJoinsSplitCharacters()
    {
        requireFixtures();
        const std::string text = " 𠮷野家の鬱";
        const auto ids = m_tiny->encode(text);
        // at least one character spans tokens: some prefix of the ids ends inside a character
        size_t cut = 0;
        for (size_t k = 1; k < ids.size() && cut == 0; ++k) {
            if (m_tiny->decode(std::vector<int>(ids.begin(), ids.begin() + qsizetype(k))).ends_with("\xEF\xBF\xBD"))
                cut = k;
        }
        QVERIFY(cut > 0);
        QCOMPARE(m_tiny->decode(ids), text);

        // control and timestamp tokens between the pieces are skipped, not decoded
        const auto &s = m_tiny->specials();
        // The tokens added are the decoder's own prefix: start-of-transcript, the ja language,
        // transcribe and the 0.00 timestamp.
        std::vector<int> withControl{s.startOfTranscript, *m_tiny->languageToken("ja"), s.transcribe,
                                     s.timestampBegin};
        for (const int id : ids)
            withControl.push_back(id);
        withControl.push_back(s.timestampBegin + 50);
        withControl.push_back(s.endOfText);
        QCOMPARE(m_tiny->decode(withControl), text);

        // a sequence cut inside a character ends in one replacement character
        const std::string cutText = m_tiny->decode(std::vector<int>(ids.begin(), ids.begin() + qsizetype(cut)));
        // Without its final 3 bytes, the cut text must be a prefix of the original. find returning
        // size-3 means the only replacement character is the one at the end.
        QVERIFY(text.starts_with(cutText.substr(0, cutText.size() - 3)));
        QVERIFY(cutText.find("\xEF\xBF\xBD") == cutText.size() - 3);
    }

    void invalidUtf8IsKeptAsBytes()
    {
        requireFixtures();
        // The input holds a lone invalid byte, a truncated sequence and an encoded surrogate, each
        // next to valid text.
        const std::string text = "a\xff" "b\xe3\x81" " c\xed\xa0\x80";
        const auto ids = m_tiny->encode(text);
        QCOMPARE(joinedBytes(*m_tiny, ids), text);
        // The lone byte and the truncated sequence become one replacement character each, while
        // each of the encoded surrogate's three bytes becomes its own replacement character.
        QCOMPARE(m_tiny->decode(ids), std::string("a\xEF\xBF\xBD" "b\xEF\xBF\xBD c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
    }

    void rejectsBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("truncated") << QByteArray() << QByteArray() << true;
        QTest::newRow("no merges") << QByteArray("\"merges\"") << QByteArray("\"mergez\"") << false;
        // The replacement keeps a pair, but the joined result of the altered merge is not in the
        // vocabulary.
        QTest::newRow("merge of unknown result") << QByteArray("\"Ġ t\"") << QByteArray("\"Ġt Ġt\"") << false;
        QTest::newRow("merge not a pair") << QByteArray("\"Ġ t\"") << QByteArray("\"Ġ t h\"") << false;
        // Moving one control token's id breaks the fixed special-id layout that forVocabularySize
        // expects.
        QTest::newRow("control token moved") << QByteArray("\"id\": 50258,") << QByteArray("\"id\": 50259,") << false;
        // An id of 60000 is past the largest accepted vocabulary size, 51866.
        QTest::newRow("vocabulary too large") << QByteArray("\"id\": 50257,") << QByteArray("\"id\": 60000,") << false;
        // This gives two vocabulary entries the id 0.
        QTest::newRow("repeated id") << QByteArray("\"\\\"\": 1,") << QByteArray("\"\\\"\": 0,") << false;
        // The replacement key uses a character outside the byte-to-character alphabet of
        // byte-level BPE.
        QTest::newRow("not byte-level") << QByteArray("\"!\": 0,") << QByteArray("\"→\": 0,") << false;
        QTest::newRow("id not a number") << QByteArray("\"!\": 0,") << QByteArray("\"!\": \"0\",") << false;
        QTest::newRow("not BPE") << QByteArray("\"type\": \"BPE\"") << QByteArray("\"type\": \"WordPiece\"") << false;
    }
    void rejectsBrokenFiles()
    {
        requireFixtures();
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, truncate);
        QByteArray json = m_tinyJson;
        if (truncate) {
            json.truncate(json.size() / 2);
        } else {
            // Each pattern must occur in the fixture; only its first occurrence is replaced.
            const qsizetype at = json.indexOf(from);
            QVERIFY(at >= 0);
            json.replace(at, from.size(), to);
        }
        QVERIFY_THROWS_EXCEPTION(EngineError, Tokenizer::fromJson(std::string_view(json.constData(), size_t(json.size()))));
    }

    void missingFileIsIoError()
    {
        try {
            Tokenizer::fromFile("/nonexistent/tokenizer.json");
            QFAIL("loaded");
        } catch (const EngineError &e) {
            // An unreadable path must report Kind::Io, which keeps it apart from the format errors
            // above.
            QCOMPARE(e.kind, EngineError::Kind::Io);
        }
    }
};

QTEST_GUILESS_MAIN(TokenizerTest)
#include "tst_Tokenizer.moc"
