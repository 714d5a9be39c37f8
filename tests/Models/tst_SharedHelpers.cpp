/*
 * Qt Test cases for the shared helpers: whitespace trimming, character counting, regex building
 * and template replacement, strict JSON reading, log redaction, and the owner-bound pause
 * coroutine. Each data-driven test pairs a _data slot that builds named rows with a slot of the
 * same name. That slot fetches each row's columns by name and compares the helper's result.
 * Logging filter rules are process-wide, so the redaction test sets each state it checks rather
 * than relying on a default.
 */
#include <QJsonObject>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "Models/Json.h"
#include "Models/Log.h"
#include "Models/Pause.h"
#include "Models/Regex.h"
#include "Models/TextTools.h"

class SharedHelpersTest : public QObject
{
    Q_OBJECT
private slots:
    // The narrow trim removes horizontal blanks, including U+3000 and U+00A0, but keeps line
    // breaks, NEL and the line and paragraph separators. The wide trim removes those as well.
    void trims_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("spaces");
        QTest::addColumn<QString>("spacesAndBreaks");
        QTest::newRow("ascii") << " a b\t" << "a b" << "a b";
        QTest::newRow("ideographic space") << QString::fromUtf8("\u3000語\u3000") << "語" << "語";
        QTest::newRow("no-break space") << QString::fromUtf8("\u00a0x") << "x" << "x";
        QTest::newRow("line breaks kept by the narrow trim")
            << QString::fromUtf8("\n x \r\n") << QString::fromUtf8("\n x \r\n") << "x";
        QTest::newRow("NEL and separators") << QString::fromUtf8("\u0085\u2028x\u2029")
                                            << QString::fromUtf8("\u0085\u2028x\u2029") << "x";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("only blanks") << " \t " << "" << "";
    }
    void trims()
    {
        QFETCH(QString, in);
        QFETCH(QString, spaces);
        QFETCH(QString, spacesAndBreaks);
        QCOMPARE(TextTools::trimmingWhitespace(in), spaces);
        QCOMPARE(TextTools::trimmingWhitespaceAndNewlines(in), spacesAndBreaks);
    }

    // Counts what a reader sees as one character. A kana with a combining voiced mark, an emoji
    // with its skin-tone modifier, and CR LF each count as one, so "👍🏽a" gives 2 rather than its
    // UTF-16 length.
    void characterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("japanese") << QString::fromUtf8("こんにちは") << 5;
        QTest::newRow("combining mark") << QString::fromUtf8("か\u3099") << 1;
        QTest::newRow("emoji with modifier") << QString::fromUtf8("👍🏽a") << 2;
        QTest::newRow("crlf is one") << QStringLiteral("\r\n") << 1;
    }
    void characterCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(TextTools::characterCount(text), qsizetype(count));
    }

    // Regex::make must give \s and \d their Unicode meaning, so the ideographic space and the
    // full-width digit three match. A true second argument makes matching ignore case.
    void unicodeClasses()
    {
        QVERIFY(Regex::make(QStringLiteral("^\\s$")).match(QString::fromUtf8("\u3000")).hasMatch());
        QVERIFY(Regex::make(QStringLiteral("^\\d$")).match(QString::fromUtf8("３")).hasMatch());
        QVERIFY(Regex::make(QStringLiteral("abc"), true).match(QStringLiteral("xABCx")).hasMatch());
    }

    // The rows fix the template rules. "$12" with only one group reads as group 1 followed by a
    // literal "2". A backslash escapes a dollar or another backslash, and a dollar before a
    // non-digit stays literal. A group that took no part in the match, or that does not exist,
    // gives empty text. Empty matches are replaced at every position, so "x*" on "ab" gives
    // "-a-b-".
    void templates_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("out");
        QTest::newRow("groups") << "(\\w+)@(\\w+)" << "a@b" << "$2 at $1" << "b at a";
        QTest::newRow("whole match") << "b+" << "abbbc" << "[$0]" << "a[bbb]c";
        QTest::newRow("two digits without that many groups") << "(x)" << "x" << "$12" << "x2";
        QTest::newRow("escaped dollar and backslash") << "x" << "x" << "\\$1\\\\" << "$1\\";
        QTest::newRow("dollar before non-digit") << "x" << "x" << "$a" << "$a";
        QTest::newRow("unmatched group is empty") << "(a)|(b)" << "b" << "<$1>" << "<>";
        QTest::newRow("missing group is empty") << "a" << "a" << "<$3>" << "<>";
        QTest::newRow("empty matches") << "x*" << "ab" << "-" << "-a-b-";
    }
    void templates()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(QString, templ);
        QFETCH(QString, out);
        QCOMPARE(Regex::replaceAll(text, Regex::make(pattern), templ), out);
    }

    // Escaping and then substituting must round-trip, so the output equals the literal, with its
    // $1 and backslash untouched.
    void escapedTemplateIsLiteral()
    {
        const QString literal = QStringLiteral("$1 \\n cost");
        QCOMPARE(Regex::replaceAll(QStringLiteral("x"), Regex::make(QStringLiteral("(x)")),
                                   Regex::escapedTemplate(literal)),
                 literal);
    }

    // Accessors throw Json::Error on a missing key or a wrong type, so reading "b" as a string
    // throws. uuid returns the upper-case form and throws on text that does not parse. decodeList
    // gives no value when any element fails, or when the top level is an object rather than an
    // array.
    void strictJson()
    {
        const QJsonObject o{{"s", "v"}, {"b", true}, {"n", 2}, {"u", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
                            {"bad", "not-a-uuid"}};
        QCOMPARE(Json::string(o, "s"), QStringLiteral("v"));
        QCOMPARE(Json::uuid(o, "u"), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        QVERIFY(!Json::optionalString(o, "absent"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, Json::string(o, "absent"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, Json::string(o, "b"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, Json::boolean(o, "n"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, Json::uuid(o, "bad"));
        const auto list = Json::decodeList<QString>(QByteArray("[{\"s\":\"a\"},{\"s\":1}]"),
                                                    [](const QJsonObject &e) { return Json::string(e, "s"); });
        QVERIFY(!list.has_value());
        QVERIFY(!Json::decodeList<QString>(QByteArray("{}"), [](const QJsonObject &) { return QString(); }));
    }

    // With debug off for the category, userText reports only the length, "secret words" being 12
    // characters. With debug on, it returns the text as given.
    void redaction()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("io.tellwick.Tellwick.Pipeline.debug=false"));
        QCOMPARE(Log::userText(lcPipeline(), QStringLiteral("secret words")), QStringLiteral("<12 characters>"));
        QLoggingCategory::setFilterRules(QStringLiteral("io.tellwick.Tellwick.Pipeline.debug=true"));
        QCOMPARE(Log::userText(lcPipeline(), QStringLiteral("secret words")), QStringLiteral("secret words"));
    }

    // A pause runs its time while its owner lives, and ends at once, saying so, when the owner
    // goes: the coroutine is not left suspended.
    void pauseEndsWithItsOwner()
    {
        const auto pausing = [](QObject *owner, std::optional<bool> *outcome) -> QCoro::Task<void> {
            Pause pause(owner, std::chrono::milliseconds(60000));
            *outcome = co_await pause;
        };
        auto owner = std::make_unique<QObject>();
        std::optional<bool> outcome;
        auto task = pausing(owner.get(), &outcome);
        QTest::qWait(20);
        QVERIFY(!outcome);
        // Destroying the owner must resume the coroutine at once. Outcome is false and the task is
        // ready right after reset, with no wait on the event loop.
        owner.reset();
        QCOMPARE(outcome, std::optional<bool>(false));
        QVERIFY(task.isReady());

        QObject alive;
        const auto timed = [](QObject *owner, std::optional<bool> *outcome) -> QCoro::Task<void> {
            Pause pause(owner, std::chrono::milliseconds(50));
            *outcome = co_await pause;
        };
        std::optional<bool> ran;
        auto second = timed(&alive, &ran);
        // The 10 ms wait is shorter than the 50 ms pause, so there is no result yet. QTRY_VERIFY
        // then runs the event loop until the timer fires and the pause yields true.
        QTest::qWait(10);
        QVERIFY(!ran);
        QTRY_VERIFY(ran.has_value());
        QCOMPARE(ran, std::optional<bool>(true));
    }
};

// Runs the slots without a GUI application. The moc include supplies the Q_OBJECT meta code for
// the class defined in this file.
QTEST_GUILESS_MAIN(SharedHelpersTest)
#include "tst_SharedHelpers.moc"
