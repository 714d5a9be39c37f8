/*
 * Checks LlmProcessingType: the exact fixed system prompt of each processing kind, how the custom
 * and none kinds choose their prompt, and the case-sensitive raw strings that name each kind in
 * code and in JSON. Decoding from JSON throws Json::Error on any value that is not a known raw
 * string.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "Models/Json.h"
#include "Models/LlmProcessingType.h"

class LlmProcessingTypeTest : public QObject
{
    Q_OBJECT
private slots:
    // The instructions are sent to the model verbatim; their UTF-8 length and first line catch
    // any lost character, stray blank or trailing line feed.
    void fixedPrompts_data()
    {
        QTest::addColumn<LlmProcessingType>("type");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("firstLine");
        // Each row gives the prompt's UTF-8 byte count, the number of parts when split on '\n',
        // and its first line.
        QTest::newRow("grammarFix") << LlmProcessingType(LlmProcessingType::grammarFix) << 544 << 11
                                    << QStringLiteral("あなたは音声認識テキストの修正アシスタントです。");
        QTest::newRow("businessEmail") << LlmProcessingType(LlmProcessingType::businessEmail) << 637 << 11
                                       << QStringLiteral("あなたはビジネスメール作成アシスタントです。");
        QTest::newRow("casual") << LlmProcessingType(LlmProcessingType::casual) << 425 << 9
                                << QStringLiteral("あなたは文章整形アシスタントです。");
        QTest::newRow("summary") << LlmProcessingType(LlmProcessingType::summary) << 398 << 9
                                 << QStringLiteral("あなたはテキスト要約アシスタントです。");
        QTest::newRow("translation") << LlmProcessingType(LlmProcessingType::translation) << 340 << 9
                                     << QStringLiteral("You are a translation assistant.");
    }
    void fixedPrompts()
    {
        QFETCH(LlmProcessingType, type);
        QFETCH(int, bytes);
        QFETCH(int, lines);
        QFETCH(QString, firstLine);
        // For the fixed kinds, the custom text passed in is not used.
        const QString prompt = type.systemPrompt(QStringLiteral("ignored"));
        QCOMPARE(prompt.toUtf8().size(), bytes);
        // Because the prompt never ends in '\n', the split count is exactly one more than the
        // number of line feeds; a trailing line feed would add an empty last part.
        QCOMPARE(prompt.split(QLatin1Char('\n')).size(), lines);
        QCOMPARE(prompt.split(QLatin1Char('\n')).first(), firstLine);
        QVERIFY(!prompt.endsWith(QLatin1Char('\n')));
    }

    void customAndNone()
    {
        // Custom falls back to the grammarFix prompt only when its text is empty. A blank text
        // such as two spaces is returned as it is, untrimmed. The none kind gives an empty prompt
        // whatever text it gets.
        const LlmProcessingType custom = LlmProcessingType::custom;
        const QString grammar = LlmProcessingType(LlmProcessingType::grammarFix).systemPrompt();
        QCOMPARE(custom.systemPrompt(QString()), grammar);
        QCOMPARE(custom.systemPrompt(QStringLiteral("  ")), QStringLiteral("  "));
        QCOMPARE(custom.systemPrompt(QStringLiteral("敬語で")), QStringLiteral("敬語で"));
        QCOMPARE(LlmProcessingType(LlmProcessingType::none).systemPrompt(QStringLiteral("x")), QString());
    }

    void rawValuesAndJson()
    {
        QStringList raws;
        // allCases fixes the order checked below. Each raw value must read back through
        // fromRawValue, and each JSON value through fromJson, to the same kind.
        for (const auto type : LlmProcessingType::allCases()) {
            raws << type.rawValue();
            QCOMPARE(LlmProcessingType::fromRawValue(type.rawValue()), type);
            QCOMPARE(LlmProcessingType::fromJson(type.toJson()), type);
        }
        QCOMPARE(raws, (QStringList{"None", "GrammarFix", "BusinessEmail", "Casual", "Summary",
                                    "Translation", "Custom"}));
        // a bare string in the enclosing record
        QJsonArray a{LlmProcessingType(LlmProcessingType::summary).toJson()};
        // toJson gives a bare JSON string, not an object.
        QCOMPARE(QJsonDocument(a).toJson(QJsonDocument::Compact), QByteArray(R"(["Summary"])"));

        // fromRawValue is case-sensitive and gives an empty result rather than throwing, also for
        // an empty string.
        QVERIFY(!LlmProcessingType::fromRawValue(QStringLiteral("grammarfix")));
        QVERIFY(!LlmProcessingType::fromRawValue(QString()));
        // fromJson, in contrast, throws on an unknown string, a number or a null value.
        QVERIFY_THROWS_EXCEPTION(Json::Error, LlmProcessingType::fromJson(QStringLiteral("summary")));
        QVERIFY_THROWS_EXCEPTION(Json::Error, LlmProcessingType::fromJson(QJsonValue(3)));
        QVERIFY_THROWS_EXCEPTION(Json::Error, LlmProcessingType::fromJson(QJsonValue()));
    }
};

QTEST_GUILESS_MAIN(LlmProcessingTypeTest)
#include "tst_LlmProcessingType.moc"
