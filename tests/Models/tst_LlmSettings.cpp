#include <QTest>

#include "Models/Json.h"
#include "Models/LlmSettings.h"

class LlmSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void isConfigured_data()
    {
        QTest::addColumn<LlmSettings>("settings");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("effectiveModelId");

        LlmSettings s;
        QTest::newRow("nothing saved") << s << false << QString();
        s.modelId = QStringLiteral("gpt-4o");
        s.openAIApiKey = QStringLiteral("k");
        QTest::newRow("none ignores keys") << s << false << QStringLiteral("gpt-4o");

        s = {};
        s.provider = LlmProviderType::openAI;
        s.anthropicApiKey = QStringLiteral("k");
        QTest::newRow("openAI needs its own key") << s << false << QString();
        s.openAIApiKey = QStringLiteral("k");
        QTest::newRow("openAI with key") << s << true << QString();

        s = {};
        s.provider = LlmProviderType::gemini;
        s.geminiApiKey = QStringLiteral(" ");
        QTest::newRow("a blank key counts, empty model") << s << true << QString();

        s = {};
        s.provider = LlmProviderType::groq;
        s.groqApiKey = QStringLiteral("g");
        s.modelId = QStringLiteral("llama");
        QTest::newRow("groq") << s << true << QStringLiteral("llama");
        s.provider = LlmProviderType::anthropic;
        QTest::newRow("anthropic without its key") << s << false << QStringLiteral("llama");

        s = {};
        s.provider = LlmProviderType::openAICompatible;
        s.modelId = QStringLiteral("gpt-4o");
        s.customApiKey = QStringLiteral("k");
        QTest::newRow("compatible needs a base URL, not a key") << s << false << QString();
        s.customApiKey.clear();
        s.customBaseUrl = QStringLiteral("http://localhost:11434");
        s.customModelId = QStringLiteral("llama3");
        QTest::newRow("compatible with base URL only") << s << true << QStringLiteral("llama3");
    }
    void isConfigured()
    {
        QFETCH(LlmSettings, settings);
        QFETCH(bool, configured);
        QFETCH(QString, effectiveModelId);
        QCOMPARE(settings.isConfigured(), configured);
        QCOMPARE(settings.effectiveModelId(), effectiveModelId);
    }

    void jsonRoundTrip()
    {
        LlmSettings s;
        s.provider = LlmProviderType::openAICompatible;
        s.modelId = QStringLiteral("m");
        s.openAIApiKey = QStringLiteral("o");
        s.anthropicApiKey = QStringLiteral("a");
        s.groqApiKey = QStringLiteral("g");
        s.geminiApiKey = QStringLiteral("ジェ");
        s.customBaseUrl = QStringLiteral("http://h/");
        s.customApiKey = QStringLiteral("c");
        s.customModelId = QStringLiteral("cm");
        const QJsonObject o = s.toJson();
        QCOMPARE(o.value(QStringLiteral("provider")).toString(), QStringLiteral("OpenAICompatible"));
        QCOMPARE(o.size(), 9);
        QCOMPARE(LlmSettings::fromJson(o), s);

        for (const QString &key : o.keys()) {
            QJsonObject missing = o;
            missing.remove(key);
            bool threw = false;
            try {
                LlmSettings::fromJson(missing);
            } catch (const Json::Error &) {
                threw = true;
            }
            QVERIFY2(threw, qPrintable(key));
        }
        QJsonObject lower = o;
        lower.insert(QStringLiteral("provider"), QStringLiteral("openai"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, LlmSettings::fromJson(lower));
    }
};

QTEST_GUILESS_MAIN(LlmSettingsTest)
#include "tst_LlmSettings.moc"
