/*
 * Checks how LlmEndpoints builds request URLs: completing an OpenAI-compatible base to its
 * chat-completions path, assembling a Gemini generateContent URL with the model and the key safely
 * encoded, and deriving each provider's endpoint from a bare origin or from the public hosts.
 */
#include <QTest>

#include "Models/LlmEndpoints.h"

class LlmEndpointsTest : public QObject
{
    Q_OBJECT
private slots:
    // Blanks at both ends are trimmed, including the ideographic space U+3000, and so are trailing
    // slashes. Then "/v1/chat/completions" is added: only "/chat/completions" after an existing
    // "/v1", nothing when the path already ends in "/chat/completions" (no "v1" is inserted), and
    // the whole suffix after any other path such as "/api". An empty base yields the bare suffix.
    void openAICompatible_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        const QString b = QStringLiteral("http://127.0.0.1:11434");
        const QString full = b + QStringLiteral("/v1/chat/completions");
        QTest::newRow("bare") << b << full;
        QTest::newRow("bare slash") << b + "/" << full;
        QTest::newRow("v1") << b + "/v1" << full;
        QTest::newRow("v1 slash") << b + "/v1/" << full;
        QTest::newRow("complete") << full << full;
        QTest::newRow("complete slashes") << full + "//" << full;
        QTest::newRow("api prefix") << b + "/api" << b + "/api/v1/chat/completions";
        QTest::newRow("no v1 inserted") << b + "/chat/completions" << b + "/chat/completions";
        QTest::newRow("blanks") << QStringLiteral(" \t") + b + QStringLiteral("\u3000 ") << full;
        QTest::newRow("empty") << QString() << QStringLiteral("/v1/chat/completions");
    }
    void openAICompatible()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(LlmEndpoints::openAICompatibleChatCompletionsUrl(base), url);
    }

    // One leading "models/" is stripped ("models/models/x" keeps "models/x"). Model and key are
    // percent-encoded, so "a&b=c#d e+/" becomes "a%26b%3Dc%23d%20e%2B%2F" and cannot add a
    // parameter or a fragment, and a "?" in the model cannot start the query. An empty key still
    // writes "key=".
    void gemini_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        const QString base = QStringLiteral("https://h/v1beta/models");
        QTest::newRow("plain") << "gemini-2.5-pro" << "AIza_k-1" << base + "/gemini-2.5-pro:generateContent?key=AIza_k-1";
        QTest::newRow("models prefix") << "models/gemini-2.5-pro" << "k" << base + "/gemini-2.5-pro:generateContent?key=k";
        QTest::newRow("prefix twice") << "models/models/x" << "k" << base + "/models/x:generateContent?key=k";
        QTest::newRow("key cannot add parameters") << "m" << "a&b=c#d e+/" << base + "/m:generateContent?key=a%26b%3Dc%23d%20e%2B%2F";
        QTest::newRow("model cannot start the query") << "m?x=1#f" << "k" << base + "/m%3Fx%3D1%23f:generateContent?key=k";
        QTest::newRow("empty key") << "m" << "" << base + "/m:generateContent?key=";
    }
    void gemini()
    {
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QCOMPARE(LlmEndpoints::geminiGenerateContentUrl(QStringLiteral("https://h/v1beta/models"), model, key), url);
    }

    void origins()
    {
        // Only the scheme, host and port of the given URL are used; its path "/ignored" and its
        // query are dropped before each provider's path is added.
        const auto e = LlmEndpoints::atOrigin(QUrl(QStringLiteral("http://127.0.0.1:8080/ignored?q")));
        QCOMPARE(e.openAIChatCompletions, QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
        QCOMPARE(e.anthropicMessages, QStringLiteral("http://127.0.0.1:8080/v1/messages"));
        QCOMPARE(e.groqChatCompletions, QStringLiteral("http://127.0.0.1:8080/openai/v1/chat/completions"));
        QCOMPARE(e.geminiModels, QStringLiteral("http://127.0.0.1:8080/v1beta/models"));
        // Every public endpoint must be https with a non-empty host.
        const auto pub = LlmEndpoints::publicHosts();
        for (const QString &u : {pub.openAIChatCompletions, pub.anthropicMessages, pub.groqChatCompletions, pub.geminiModels})
            QVERIFY2(QUrl(u).scheme() == QLatin1String("https") && !QUrl(u).host().isEmpty(), qPrintable(u));
    }
};

QTEST_GUILESS_MAIN(LlmEndpointsTest)
#include "tst_LlmEndpoints.moc"
