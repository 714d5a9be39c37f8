/*
 * Checks the provider catalogue: the raw names of the provider types, and that allProviders lists
 * one row per type in allCases order, with exactly the display names, descriptions and models the
 * settings window offers. It also checks the base URLs shown for some providers, and that info()
 * finds each type's row.
 */
#include <QTest>

#include "Models/LlmProviderInfo.h"

#include <iterator>

class LlmProviderInfoTest : public QObject
{
    Q_OBJECT
private slots:
    void providerTypeRawValues()
    {
        QStringList raws;
        // Raw values are read case-sensitively: "openai" and "Openaicompatible" are rejected.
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
        // Row i must describe allCases()[i], so the catalogue and the type list cannot drift apart
        // in order.
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].type, LlmProviderType::allCases()[i]);
            // every provider with models has exactly one default, its first
            const auto &models = rows[i].availableModels;
            // Only the model at index 0 has isDefault set. A row with no models, such as "Don't
            // use", passes without checks.
            for (int m = 0; m < models.size(); ++m)
                QCOMPARE(models[m].isDefault, m == 0);
        }

        // Every row and every model as the settings window offers them.
        struct Model
        {
            const char *id, *name, *description;
        };
        struct Row
        {
            const char *name, *description;
            QList<Model> models;
        };
        // The rows in catalogue order; an empty model list means the provider offers no models.
        const Row expected[] = {
            {"Don't use", "Not using LLM formatting", {}},
            {"OpenAI (GPT-4o)", "High quality text formatting",
             {{"gpt-4o", "GPT-4o", "Latest high-performance model"},
              {"gpt-4o-mini", "GPT-4o mini", "Fast, low cost"},
              {"gpt-4-turbo", "GPT-4 Turbo", "High-performance model"},
              {"gpt-3.5-turbo", "GPT-3.5 Turbo", "Fast, low cost"}}},
            {"Anthropic (Claude)", "High quality text formatting",
             {{"claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", "High-performance, balanced"},
              {"claude-haiku-4-5-20251001", "Claude Haiku 4.5", "Ultra-fast, low cost"},
              {"claude-opus-4-5-20251101", "Claude Opus 4.5", "Highest performance"}}},
            {"Groq (LLaMA)", "Ultra-fast, free tier available",
             {{"llama-3.3-70b-versatile", "LLaMA 3.3 70B", "High performance"},
              {"llama-3.1-8b-instant", "LLaMA 3.1 8B", "Ultra-fast"}}},
            {"Google Gemini", "Generous free tier",
             {{"gemini-2.5-pro", "Gemini 2.5 Pro", "High performance"},
              {"gemini-2.5-flash", "Gemini 2.5 Flash", "Fast, low cost"},
              {"gemini-2.0-flash", "Gemini 2.0 Flash", "Stable version"}}},
            {"Local LLM", "LM Studio, Ollama, etc.", {{"custom", "Custom", "Specify model ID manually"}}},
        };
        QCOMPARE(rows.size(), int(std::size(expected)));
        for (int i = 0; i < rows.size(); ++i) {
            const auto &row = rows[i];
            QCOMPARE(row.displayName, QString::fromUtf8(expected[i].name));
            QCOMPARE(row.description, QString::fromUtf8(expected[i].description));
            QCOMPARE(row.availableModels.size(), expected[i].models.size());
            for (int m = 0; m < row.availableModels.size(); ++m) {
                const auto &model = row.availableModels[m];
                QCOMPARE(model.id, QString::fromUtf8(expected[i].models[m].id));
                QCOMPARE(model.displayName, QString::fromUtf8(expected[i].models[m].name));
                QCOMPARE(model.description, QString::fromUtf8(expected[i].models[m].description));
            }
            // info(type) must return the same row as the one found by position in allProviders.
            QCOMPARE(LlmProviderInfo::info(row.type)->displayName, row.displayName);
        }
        // The none and OpenAI-compatible rows carry no base URL.
        QVERIFY(LlmProviderInfo::info(LlmProviderType::none)->baseUrl.isEmpty());
        QVERIFY(LlmProviderInfo::info(LlmProviderType::openAICompatible)->baseUrl.isEmpty());

        // the catalogue shows the addresses the providers are sent to
        QVERIFY(LlmProviderInfo::info(LlmProviderType::groq)->baseUrl.startsWith(QLatin1String("https://")));
        // Groq's base must already be the full https chat-completions address. Gemini's ends at
        // the models collection, the same shape as the base passed to geminiGenerateContentUrl in
        // the endpoint tests.
        QVERIFY(LlmProviderInfo::info(LlmProviderType::groq)->baseUrl.endsWith(QLatin1String("/openai/v1/chat/completions")));
        QVERIFY(LlmProviderInfo::info(LlmProviderType::gemini)->baseUrl.endsWith(QLatin1String("/v1beta/models")));
    }
};

QTEST_GUILESS_MAIN(LlmProviderInfoTest)
#include "tst_LlmProviderInfo.moc"
