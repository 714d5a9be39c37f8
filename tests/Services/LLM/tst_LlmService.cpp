/*
 * Tests LlmService against a loopback HTTP server that stands in for every provider's host. Each
 * test stores settings and API keys through SettingsService and KeychainService, calls the
 * service, and then checks both the result and the request the server recorded: its target,
 * headers and JSON body. init builds a fresh sandbox, server and service before every test, with a
 * default chat reply and empty settings. Thrown failures are turned into Outcome values by attempt
 * so that QCoro::waitFor can return. Lines the service prints are caught by temporarily
 * redirecting the process's standard output into a file.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "LoopbackHttpServer.h"
#include "Models/KeychainService.h"
#include "Models/LlmError.h"
#include "Models/SettingsService.h"
#include "Models/TextTools.h"
#include "Services/LLM/HttpExchangeError.h"
#include "Services/LLM/LlmService.h"
#include "SettingsSandbox.h"

// The providers' hosts are on the internet, which a test cannot reach: the service's endpoints
// point at a loopback server. Settings and keys go through the real settings file (a sandbox)
// and the real Secret Service of scripts/test-services.sh.

namespace {
// Everything the process writes to its standard output while `run` runs.
template <typename Run>
QByteArray standardOutputOf(Run run)
{
    // QTemporaryFile gives a real file descriptor, which dup2 can put in place of standard output.
    QTemporaryFile file;
    if (!file.open())
        qFatal("no temporary file");
    // Flushing before the swap keeps earlier buffered stdio output out of the capture. The flush
    // after run pushes everything it printed into the file before the original descriptor comes
    // back.
    std::fflush(stdout);
    // The duplicate keeps the original standard output alive so it can be restored afterwards and
    // then closed.
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    run();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Writing left the position at the end, so the file is rewound before it is read.
    file.seek(0);
    return file.readAll();
}

// Result of one awaited call: the reply on success, or the error's description. llmCase stays -1
// unless an LlmError was thrown, so an HttpExchangeError can be told apart from an LlmError case.
struct Outcome
{
    QString reply;
    QString error;
    int llmCase = -1;
};

// QCoro::waitFor (0.8) never returns when the task throws: the failure is caught inside.
QCoro::Task<Outcome> attempt(QCoro::Task<QString> task)
{
    Outcome out;
    try {
        // The co_await sits inside the try, so LlmError and HttpExchangeError from the task land
        // in the catch clauses. Any other exception type still propagates.
        out.reply = co_await std::move(task);
    } catch (const LlmError &e) {
        out.error = e.localizedDescription();
        out.llmCase = e.errorCase();
    } catch (const HttpExchangeError &e) {
        out.error = e.localizedDescription();
    }
    co_return out;
}
} // namespace

// sandbox, server and service are rebuilt for every test in init. keychainName is chosen once per
// run, so keychain entries outlive a single test.
class LlmServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsSandbox> sandbox;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<LlmService> service;
    QString keychainName;

    // Writes both stores, because the service reads settings and keys when it is called. waitFor
    // blocks until the keychain write has finished.
    void configure(const LlmSettings &settings)
    {
        SettingsService().setLlmSettings(settings);
        QCoro::waitFor(KeychainService(keychainName).saveApiKeys(settings));
    }
    static LlmSettings openAI(const QString &key = QStringLiteral("sk-test"))
    {
        LlmSettings s;
        s.provider = LlmProviderType::openAI;
        s.modelId = QStringLiteral("gpt-4o-mini");
        s.openAIApiKey = key;
        return s;
    }
    // Parses the body of the most recent request, so at least one request must have been recorded.
    QJsonArray lastMessages() const
    {
        return QJsonDocument::fromJson(server->requests().last().body).object().value("messages").toArray();
    }
    // Yields std::nullopt when the service decides not to send a request (see
    // formatAnswersNothing).
    std::optional<QString> format(const QString &text, LlmProcessingType type, const QString &custom = {})
    {
        return QCoro::waitFor(service->format(text, type, custom));
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips every test of the class.
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        // A fresh UUID in the name keeps this run's keys apart from those of any other run.
        keychainName = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();
    }

    void init()
    {
        sandbox = std::make_unique<SettingsSandbox>();
        server = std::make_unique<LoopbackHttpServer>();
        // The reply carries a leading space and a trailing line feed, so a result of exactly the
        // inner text shows that the service trims replies.
        server->setReply(LoopbackHttpServer::chatReply(QStringLiteral(" 整形済み\n")));
        // Every provider's endpoint resolves to the loopback server's origin, so each request ends
        // up in server->requests().
        service = std::make_unique<LlmService>(LlmEndpoints::atOrigin(server->url()),
                                               LlmHttpExchange::Limits{std::chrono::seconds(20), std::chrono::seconds(20)},
                                               keychainName);
        // The keychain is shared across tests, so writing default settings here overwrites keys
        // that an earlier test left behind.
        configure(LlmSettings());
    }

    void loadSettings()
    {
        // Nothing has been configured beyond defaults yet, so loading returns default settings.
        QCOMPARE(QCoro::waitFor(service->loadSettings()), LlmSettings());
        LlmSettings s = openAI();
        s.geminiApiKey = QStringLiteral("g");
        configure(s);
        // only the selected provider's key is read
        LlmSettings openAIOnly = s;
        openAIOnly.geminiApiKey.clear();
        QCOMPARE(QCoro::waitFor(service->loadSettings()), openAIOnly);
        // provider none: the keychain is not read, the keys stay empty
        s.provider = LlmProviderType::none;
        SettingsService().setLlmSettings(s);
        LlmSettings withoutKeys = s;
        withoutKeys.openAIApiKey.clear();
        withoutKeys.geminiApiKey.clear();
        QCOMPARE(QCoro::waitFor(service->loadSettings()), withoutKeys);
    }

    void formatPrompts_data()
    {
        QTest::addColumn<LlmProcessingType>("type");
        QTest::addColumn<QString>("custom");
        // One row for each processing type except none, each with an empty custom prompt. A
        // further row covers custom with a prompt.
        for (const auto type : LlmProcessingType::allCases()) {
            if (type != LlmProcessingType::none)
                QTest::newRow(qPrintable(type.rawValue())) << type << QString();
        }
        QTest::newRow("Custom with prompt") << LlmProcessingType(LlmProcessingType::custom) << QStringLiteral("敬語にして");
    }
    void formatPrompts()
    {
        QFETCH(LlmProcessingType, type);
        QFETCH(QString, custom);
        // The stored key has surrounding spaces, while the expected header "Bearer sk-stored" has
        // none, so the key is trimmed before use.
        configure(openAI(QStringLiteral(" sk-stored ")));
        const QString text = QStringLiteral(" えーと、明日の会議は\n三時から ");
        QCOMPARE(format(text, type, custom), std::optional<QString>(QStringLiteral("整形済み")));

        const auto request = server->requests().last();
        QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-stored"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value("model").toString(), QStringLiteral("gpt-4o-mini"));
        const QJsonArray messages = lastMessages();
        // custom with an empty prompt falls back to the grammarFix prompt. Every other row expects
        // type.systemPrompt(custom).
        const QString expectedPrompt = custom.isEmpty() && type == LlmProcessingType::custom
                                           ? LlmProcessingType(LlmProcessingType::grammarFix).systemPrompt()
                                           : type.systemPrompt(custom);
        QCOMPARE(messages[0].toObject().value("content").toString(), expectedPrompt);
        QCOMPARE(messages[1].toObject().value("content").toString(), text); // unchanged
    }

    void formatAnswersNothing()
    {
        // type none: no request even when a provider is configured
        configure(openAI());
        // Type none returns nullopt even though OpenAI is fully configured.
        QCOMPARE(format(QStringLiteral("x"), LlmProcessingType::none), std::nullopt);
        // Anthropic without its key: not configured, no request
        LlmSettings s;
        s.provider = LlmProviderType::anthropic;
        // A key is set only for a different provider, which leaves Anthropic's own key empty.
        s.openAIApiKey = QStringLiteral("k");
        configure(s);
        QCOMPARE(format(QStringLiteral("x"), LlmProcessingType::grammarFix), std::nullopt);
        // Checks that neither call above sent a request.
        QVERIFY(server->requests().isEmpty());
    }

    void formatFailureLine_data()
    {
        QTest::addColumn<LoopbackHttpServer::Reply>("reply");
        QTest::addColumn<QByteArray>("line");
        // Space, line feed and the ideographic space U+3000 are all whitespace, so after trimming
        // the reply counts as empty.
        QTest::newRow("blank reply") << LoopbackHttpServer::chatReply(QStringLiteral(" \n\u3000"))
                                     << QByteArray("[LlmService] 整形エラー: AIからの応答が空です\n");
        // A 429 status maps to the rate-limit message regardless of the "{}" body.
        QTest::newRow("rate limit") << LoopbackHttpServer::json(429, "{}")
                                    << QByteArray("[LlmService] 整形エラー: APIレート制限に達しました。しばらく待ってから再試行してください\n");
        QTest::newRow("not JSON") << LoopbackHttpServer::json(200, "<html>")
                                  << QByteArray("[LlmService] 整形エラー: The reply could not be read because it is not valid JSON.\n");
    }
    void formatFailureLine()
    {
        QFETCH(LoopbackHttpServer::Reply, reply);
        QFETCH(QByteArray, line);
        configure(openAI());
        server->setReply(reply);
        // Starting from a non-null value makes the nullopt check prove that format really assigned
        // its result.
        std::optional<QString> result = QStringLiteral("unset");
        const QByteArray out = standardOutputOf([&] { result = format(QStringLiteral("x"), LlmProcessingType::summary); });
        QCOMPARE(result, std::nullopt);
        // Qt Test prints the service's warnings on the same stream; keep the service's own lines
        QByteArray own;
        // The captured output is split on line feeds, and only the lines with the service's prefix
        // are kept, each with its line feed restored.
        for (const QByteArray &l : out.split('\n')) {
            if (l.startsWith("[LlmService]"))
                own += l + '\n';
        }
        QCOMPARE(own, line);
        // The service's line must also be the last thing written to the stream.
        QVERIFY(out.endsWith(line));
    }

    void aiCommand()
    {
        LlmSettings s;
        s.provider = LlmProviderType::anthropic;
        s.modelId = QStringLiteral("claude-haiku-4-5-20251001");
        s.anthropicApiKey = QStringLiteral("sk-ant");
        configure(s);
        // The text "\n結果 " is trimmed to "結果" before it is returned.
        server->setReply(LoopbackHttpServer::json(200, R"({"content":[{"type":"text","text":"\n結果 "}]})"));
        const Outcome out = QCoro::waitFor(attempt(service->processAiCommand(QStringLiteral("abc"), QStringLiteral("xyz"))));
        QCOMPARE(out.error, QString());
        QCOMPARE(out.reply, QStringLiteral("結果"));

        const auto request = server->requests().last();
        QCOMPARE(request.target, QByteArray("/v1/messages"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString user = body.value("messages").toArray()[0].toObject().value("content").toString();
        // The selected text and the instruction are joined under two labelled headings, with a
        // blank line between the sections.
        QCOMPARE(user, QStringLiteral("【選択テキスト】\nabc\n\n【指示】\nxyz"));
        // The UTF-8 byte sizes pin the exact text of both prompts, not just how they begin and
        // end.
        QCOMPARE(user.toUtf8().size(), 46);
        const QString system = body.value("system").toString();
        QCOMPARE(system, LlmService::aiCommandSystemPrompt());
        QCOMPARE(system.toUtf8().size(), 441);
        QVERIFY(system.startsWith(QStringLiteral("あなたはテキスト処理アシスタントです。\n")));
        QVERIFY(system.endsWith(QStringLiteral("\n- 元のテキストの意味を可能な限り維持してください")));
    }

    void customInstruction()
    {
        LlmSettings s;
        s.provider = LlmProviderType::gemini;
        s.modelId = QStringLiteral("gemini-2.5-flash");
        s.geminiApiKey = QStringLiteral("AIza-k");
        configure(s);
        server->setReply(LoopbackHttpServer::json(200, R"({"candidates":[{"content":{"parts":[{"text":"箇条書き"}]}}]})"));
        // Recognized text is empty here; the last check shows it is sent unchanged rather than
        // refused.
        const Outcome out = QCoro::waitFor(attempt(service->processCustomInstruction(QStringLiteral(""), QStringLiteral("P"))));
        QCOMPARE(out.reply, QStringLiteral("箇条書き"));

        const auto request = server->requests().last();
        // For Gemini the model goes in the path and the key in the query string, not in a header.
        QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-2.5-flash:generateContent?key=AIza-k"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString system = body.value("system_instruction").toObject().value("parts").toArray()[0].toObject().value("text").toString();
        // head (180 bytes), line feed, the instruction, two line feeds, tail (204 bytes)
        QCOMPARE(system.toUtf8().size(), 180 + 1 + 1 + 2 + 204);
        QVERIFY(system.startsWith(QStringLiteral("あなたは音声認識テキスト処理のアシスタントです。\n")));
        QVERIFY(system.contains(QStringLiteral("\n【指示】\nP\n\n【共通ルール】\n")));
        QVERIFY(system.endsWith(QStringLiteral("文脈から適切に修正してください")));
        // the empty recognized text is sent as it is
        QCOMPARE(body.value("contents").toArray()[0].toObject().value("parts").toArray()[0].toObject().value("text").toString(),
                 QString());
    }

    void instructionFailures()
    {
        // not configured: refused before any request, also for a compatible server without address
        LlmSettings s;
        // A compatible server with a key but no base URL still counts as not configured.
        s.provider = LlmProviderType::openAICompatible;
        s.customApiKey = QStringLiteral("k");
        configure(s);
        Outcome out = QCoro::waitFor(attempt(service->processAiCommand(QStringLiteral("a"), QStringLiteral("b"))));
        QCOMPARE(out.llmCase, int(LlmError::providerNotConfigured));
        QCOMPARE(out.error, QStringLiteral("AI処理が設定されていません。設定画面のAI処理タブでプロバイダを設定してください。"));
        QVERIFY(server->requests().isEmpty());

        // a provider's error is passed on unchanged
        configure(openAI());
        // The 404 body text is inserted into the model-not-found message.
        server->setReply(LoopbackHttpServer::json(404, "no such model"));
        out = QCoro::waitFor(attempt(service->processCustomInstruction(QStringLiteral("a"), QStringLiteral("b"))));
        QCOMPARE(out.error, QStringLiteral("モデル 'no such model' が見つかりません"));
        server->setReply(LoopbackHttpServer::chatReply(QStringLiteral("\n\n")));
        out = QCoro::waitFor(attempt(service->processCustomInstruction(QStringLiteral("a"), QStringLiteral("b"))));
        // "\n\n" trims to nothing and raises emptyResponse for instructions, where format returned
        // nullopt instead.
        QCOMPARE(out.llmCase, int(LlmError::emptyResponse));
    }

    void freshSettingsForEveryRequest()
    {
        // the compatible server's address and the keys are read anew for each request
        LlmSettings s;
        s.provider = LlmProviderType::openAICompatible;
        // The base URL "/a" gets "/v1/chat/completions" appended, giving "/a/v1/chat/completions".
        // The later "/b/v1/" gives "/b/v1/chat/completions" without a doubled v1 or slash.
        s.customBaseUrl = server->url(QStringLiteral("/a")).toString();
        s.customModelId = QStringLiteral("llama3");
        // For a compatible server customModelId ("llama3") is sent, and modelId is ignored.
        s.modelId = QStringLiteral("ignored");
        configure(s);
        QVERIFY(format(QStringLiteral("x"), LlmProcessingType::casual));
        s.customBaseUrl = server->url(QStringLiteral("/b/v1/")).toString();
        s.customApiKey = QStringLiteral("local-key");
        configure(s);
        QVERIFY(format(QStringLiteral("x"), LlmProcessingType::casual));

        const auto requests = server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].target, QByteArray("/a/v1/chat/completions"));
        // Without a key, no Authorization header is sent at all.
        QVERIFY(!requests[0].hasHeader("Authorization"));
        QCOMPARE(QJsonDocument::fromJson(requests[0].body).object().value("model").toString(), QStringLiteral("llama3"));
        QCOMPARE(requests[1].target, QByteArray("/b/v1/chat/completions"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer local-key"));
    }

    void providerChoice()
    {
        // provider(none) still hands back the OpenAI provider rather than failing.
        QCOMPARE(service->provider(LlmProviderType::none).providerType(), LlmProviderType::openAI);
        for (const auto type : LlmProviderType::allCases()) {
            if (type != LlmProviderType::none)
                QCOMPARE(service->provider(type).providerType(), type);
        }
    }
};

// Runs the tests under a QCoreApplication without a GUI, which the coroutines' event loop needs.
QTEST_GUILESS_MAIN(LlmServiceTest)
#include "tst_LlmService.moc"
