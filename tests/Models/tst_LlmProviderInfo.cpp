#include <QTest>

#include "Models/LlmProviderInfo.h"

class LlmProviderInfoTest : public QObject
{
    Q_OBJECT
private slots:
    void providerTypeRawValues()
    {
        QStringList raws;
        for (const auto type : LlmProviderType::allCases()) {
            raws << type.rawValue();
            QCOMPARE(LlmProviderType::fromRawValue(type.rawValue()), type);
            QCOMPARE(LlmProviderType::fromJson(type.toJson()), type);
        }
        QCOMPARE(raws, (QStringList{"None", "OpenAI", "Anthropic", "Groq", "Gemini", "OpenAICompatible"}));
        QVERIFY(!LlmProviderType::fromRawValue(QStringLiteral("openai")));
        QVERIFY(!LlmProviderType::fromRawValue(QStringLiteral("Openaicompatible")));
    }

    void catalogue()
    {
        const auto rows = LlmProviderInfo::allProviders();
        QCOMPARE(rows.size(), LlmProviderType::allCases().size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].type, LlmProviderType::allCases()[i]);
            // every provider with models has exactly one default, its first
            const auto &models = rows[i].availableModels;
            for (int m = 0; m < models.size(); ++m)
                QCOMPARE(models[m].isDefault, m == 0);
        }

        const auto none = LlmProviderInfo::info(LlmProviderType::none);
        QVERIFY(none);
        QCOMPARE(none->displayName, QStringLiteral("Don't use"));
        QVERIFY(none->availableModels.isEmpty());
        QVERIFY(none->baseUrl.isEmpty());

        const auto local = LlmProviderInfo::info(LlmProviderType::openAICompatible);
        QCOMPARE(local->displayName, QStringLiteral("Local LLM"));
        QCOMPARE(local->availableModels.size(), 1);
        QCOMPARE(local->availableModels[0].id, QStringLiteral("custom"));

        QStringList ids;
        const auto anthropic = LlmProviderInfo::info(LlmProviderType::anthropic);
        for (const auto &m : anthropic->availableModels)
            ids << m.id;
        QCOMPARE(ids, (QStringList{"claude-sonnet-4-5-20250929", "claude-haiku-4-5-20251001",
                                   "claude-opus-4-5-20251101"}));

        // the catalogue shows the addresses the providers are sent to
        QVERIFY(LlmProviderInfo::info(LlmProviderType::groq)->baseUrl.startsWith(QLatin1String("https://")));
        QVERIFY(LlmProviderInfo::info(LlmProviderType::groq)->baseUrl.endsWith(QLatin1String("/openai/v1/chat/completions")));
        QVERIFY(LlmProviderInfo::info(LlmProviderType::gemini)->baseUrl.endsWith(QLatin1String("/v1beta/models")));
    }
};

QTEST_GUILESS_MAIN(LlmProviderInfoTest)
#include "tst_LlmProviderInfo.moc"
