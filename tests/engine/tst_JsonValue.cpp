/*
 * Checks JsonValue::parse and its accessors in three ways. One document exercises every value
 * kind, string escapes and a duplicate key. A table of malformed inputs must each throw
 * EngineError with a message starting "malformed JSON at line ". One last input must have its
 * error reported at an exact line and column.
 */
#include <QTest>

#include "engine/EngineError.h"
#include "engine/JsonValue.h"

using tellwick::engine::EngineError;
using tellwick::engine::JsonValue;

class JsonValueTest : public QObject
{
    Q_OBJECT
private slots:
    void readsDocument()
    {
        // The key "a" appears twice, and the second value is 0, not a five-element array, so
        // at("a") has to return the first member with that key.
        const auto doc = JsonValue::parse(
            " {\"a\": [1, -2.5e-1, true, null, \"x\\u00e9\\ud83d\\ude00\\n\"], \"b\": {}, \"a\": 0} ");
        const auto &a = doc.at("a").asArray();
        QCOMPARE(a.size(), size_t(5));
        QCOMPARE(a[0].asInteger(), 1);
        QCOMPARE(a[1].asNumber(), -0.25);
        QVERIFY(a[2].asBool());
        QVERIFY(a[3].isNull());
        QCOMPARE(a[4].asString(), std::string("x\xc3\xa9\xf0\x9f\x98\x80\n"));
        QVERIFY(doc.at("b").keys().empty());
        QCOMPARE(doc.keys().size(), size_t(3)); // members keep file order, duplicates included
        QVERIFY(doc.find("missing") == nullptr);
        QVERIFY_THROWS_EXCEPTION(EngineError, doc.at("missing"));
        // asInteger refuses -0.25 instead of truncating it, while a[0] holding 1 passes.
        QVERIFY_THROWS_EXCEPTION(EngineError, a[1].asInteger()); // fraction
        QVERIFY_THROWS_EXCEPTION(EngineError, a[0].asString());
    }

    void rejectsMalformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("trailing member comma") << QByteArray("{\"a\":1,}");
        QTest::newRow("comment") << QByteArray("[1] // x");
        QTest::newRow("two documents") << QByteArray("{} {}");
        QTest::newRow("unterminated string") << QByteArray("[\"abc");
        QTest::newRow("unterminated array") << QByteArray("[1, 2");
        QTest::newRow("raw newline in string") << QByteArray("[\"a\nb\"]");
        QTest::newRow("bad escape") << QByteArray("[\"\\x\"]");
        QTest::newRow("lone high surrogate") << QByteArray("[\"\\ud800x\"]");
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\udc00\"]");
        QTest::newRow("invalid utf-8") << QByteArray("[\"\xff\"]");
        QTest::newRow("truncated utf-8") << QByteArray("[\"\xe3\x81");
        QTest::newRow("overlong utf-8") << QByteArray("[\"\xc0\xaf\"]");
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("bare dot") << QByteArray("[1.]");
        QTest::newRow("plus sign") << QByteArray("[+1]");
        QTest::newRow("huge number") << QByteArray("[1e999]");
        QTest::newRow("single quotes") << QByteArray("['a']");
        QTest::newRow("unquoted key") << QByteArray("{a:1}");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
        QTest::newRow("truncated literal") << QByteArray("[tru");
        // The explicit length of 4 keeps the trailing NUL inside the input, which would be lost if
        // the text were treated as a C string.
        QTest::newRow("nul byte") << QByteArray("[1]\0", 4);
        // Three hundred nested arrays must be refused even though every bracket is balanced, so
        // the parser must cap nesting depth somewhere below 300.
        QTest::newRow("too deep") << QByteArray(300, '[') + QByteArray(300, ']');
    }
    void rejectsMalformed()
    {
        QFETCH(QByteArray, text);
        try {
            // The view gets the byte count explicitly so that embedded NUL bytes reach the parser.
            JsonValue::parse(std::string_view(text.constData(), size_t(text.size())));
            QFAIL("parsed");
        } catch (const EngineError &e) {
            QVERIFY2(std::string_view(e.what()).starts_with("malformed JSON at line "), e.what());
        }
    }

    void reportsPosition()
    {
        try {
            // The stray comma is followed by "  ]" on the third line, and the error is at that
            // bracket, two spaces in, so lines and columns both count from 1.
            JsonValue::parse("{\n  \"a\": [1,\n  ]\n}");
            QFAIL("parsed");
        } catch (const EngineError &e) {
            QVERIFY2(std::string_view(e.what()).starts_with("malformed JSON at line 3, column 3"), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(JsonValueTest)
#include "tst_JsonValue.moc"
