/*
 * Tests the view model's LLM connection check against a loopback HTTP server that plays every
 * provider, records each request and answers with a scripted reply. Each view model gets an
 * environment whose endpoints all point at that server, and whose time-out a test can shorten. The
 * tests check the method, path, headers and JSON body sent for each provider type, and how keys
 * are trimmed, left out or sent empty. They also check how HTTP statuses and transport failures
 * become result texts, and that a check never writes the settings file or repeats the key.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "LoopbackHttpServer.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Views/Settings/LlmConnectionProbe.h"
#include "Views/Settings/SettingsViewModel.h"

using namespace std::chrono_literals;

// The providers are on the internet, which cannot be reached from here: each one is played by
// an HTTP server on 127.0.0.1 that records the request and answers with a scripted status.
class LlmConnectionProbeTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<LoopbackHttpServer> m_server;

    // Endpoints are moved onto the loopback server's origin; only failures shortens the 15 s
    // time-out, because it waits on a server that never answers.
    std::unique_ptr<SettingsViewModel> viewModel(std::chrono::milliseconds timeout = 15s)
    {
        SettingsViewModel::Environment environment = SettingsViewModel::Environment::standard();
        environment.llmEndpoints = LlmEndpoints::atOrigin(m_server->url());
        environment.llmTestTimeout = timeout;
        return std::make_unique<SettingsViewModel>(environment);
    }
    // Waits for the asynchronous check to finish and returns the result text it left on the view
    // model.
    QString test(SettingsViewModel &vm)
    {
        TestAwait::result(vm.testLlmConnection());
        return vm.llmTestResult();
    }
    // "name: value" must be sent as such; a bare name must not be sent at all.
    static void checkHeaders(const LoopbackHttpServer::Request &request, const QByteArrayList &headers)
    {
        for (const QByteArray &h : headers) {
            // An entry such as 'authorization: Bearer sk-1' splits at the first ': ' into the
            // header name and the expected value 'Bearer sk-1'.
            const qsizetype colon = h.indexOf(": ");
            if (colon < 0)
                QVERIFY2(!request.hasHeader(h), h.constData());
            else
                QCOMPARE(request.header(h.left(colon)), h.mid(colon + 2));
        }
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_server = std::make_unique<LoopbackHttpServer>();
        // Default reply for every test: status 200 with an empty JSON object, which counts as
        // success.
        m_server->setReply(LoopbackHttpServer::json(200, "{}"));
    }
    void cleanup()
    {
        m_server.reset();
        m_sandbox.reset();
    }

    void requests_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArrayList>("headers"); // "name: value", or "name" for absent
        QTest::addColumn<bool>("contentsBody");

        QTest::newRow("OpenAI") << int(LlmProviderType::openAI) << "sk-1" << "gpt-4o" << "/v1/chat/completions"
                                << QByteArrayList{"authorization: Bearer sk-1", "content-type: application/json"} << false;
        // A leading space and tab and a trailing ideographic space are all trimmed, so only sk-2
        // follows Bearer.
        QTest::newRow("OpenAI key trimmed") << int(LlmProviderType::openAI) << " \tsk-2\u3000" << "gpt-4o"
                                            << "/v1/chat/completions" << QByteArrayList{"authorization: Bearer sk-2"} << false;
        QTest::newRow("Anthropic") << int(LlmProviderType::anthropic) << "ant" << "claude-sonnet-4-5-20250929" << "/v1/messages"
                                   << QByteArrayList{"x-api-key: ant", "anthropic-version: 2023-06-01", "authorization"} << false;
        QTest::newRow("Groq") << int(LlmProviderType::groq) << "gsk" << "llama-3.3-70b-versatile"
                              << "/openai/v1/chat/completions" << QByteArrayList{"authorization: Bearer gsk"} << false;
        // This provider type carries the model in the path and the key in the query, sends neither
        // auth header, and uses the contents body checked below.
        QTest::newRow("Gemini: key and model in the URL")
            << int(LlmProviderType::gemini) << "g-key" << "gemini-2.5-pro" << "/v1beta/models/gemini-2.5-pro:generateContent?key=g-key"
            << QByteArrayList{"authorization", "x-api-key"} << true;
    }
    void requests()
    {
        QFETCH(int, provider);
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, target);
        QFETCH(QByteArrayList, headers);
        QFETCH(bool, contentsBody);
        auto vm = viewModel();
        vm->setLlmProvider(LlmProviderType::Value(provider));
        vm->setLlmApiKey(key);
        vm->setLlmModelId(model);
        // The settings file is read before the check so it can be compared afterwards.
        const QByteArray before = m_sandbox->readFile();

        QCOMPARE(test(*vm), "OK - 接続成功");
        QVERIFY(!vm->isTestingLlm());
        QCOMPARE(m_sandbox->readFile(), before); // the test stores nothing
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        const auto &request = requests.first();
        QCOMPARE(request.method, "POST");
        QCOMPARE(QString::fromUtf8(request.target), target);
        checkHeaders(request, headers);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The contents body holds one part with the text Hello; the chat body instead carries the
        // model, max_tokens of 10, one user message and no temperature.
        if (contentsBody) {
            QCOMPARE(body, QJsonObject({{"contents", QJsonArray{QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", "Hello"}}}}}}}}));
        } else {
            QCOMPARE(body.value("model").toString(), model);
            QCOMPARE(body.value("max_tokens").toInt(), 10);
            QCOMPARE(body.value("messages").toArray(), QJsonArray({QJsonObject{{"role", "user"}, {"content", "Hello"}}}));
            QVERIFY(!body.contains("temperature"));
        }
    }

    // Without a key the request still goes out and the provider's answer is reported; the key's
    // header is left out, except Anthropic's, which is sent empty. A key of blanks is a key: its
    // header is sent, with the blanks trimmed away.
    void emptyKeys_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArrayList>("headers"); // "name: value", or "name" for absent
        QTest::addColumn<QByteArray>("emptyHeader"); // sent with an empty value

        const int openAI = int(LlmProviderType::openAI);
        const int groq = int(LlmProviderType::groq);
        const int compatible = int(LlmProviderType::openAICompatible);
        const int anthropic = int(LlmProviderType::anthropic);
        const int gemini = int(LlmProviderType::gemini);
        QTest::newRow("OpenAI, empty") << openAI << "" << "/v1/chat/completions" << QByteArrayList{"authorization", "x-api-key"}
                                       << QByteArray();
        QTest::newRow("Groq, empty") << groq << "" << "/openai/v1/chat/completions" << QByteArrayList{"authorization"} << QByteArray();
        QTest::newRow("compatible server, empty") << compatible << "" << "/v1/chat/completions" << QByteArrayList{"authorization"}
                                                  << QByteArray();
        QTest::newRow("Anthropic, empty") << anthropic << "" << "/v1/messages"
                                          << QByteArrayList{"anthropic-version: 2023-06-01", "authorization"} << QByteArray("x-api-key");
        QTest::newRow("Gemini, empty") << gemini << "" << "/v1beta/models/gemini-2.5-flash:generateContent?key="
                                       << QByteArrayList{"authorization", "x-api-key"} << QByteArray();
        QTest::newRow("OpenAI, blanks") << openAI << " \t" << "/v1/chat/completions" << QByteArrayList{"authorization: Bearer"}
                                        << QByteArray();
        QTest::newRow("compatible server, blanks") << compatible << "  " << "/v1/chat/completions"
                                                   << QByteArrayList{"authorization: Bearer"} << QByteArray();
        QTest::newRow("Anthropic, blanks") << anthropic << "\u3000 " << "/v1/messages"
                                           << QByteArrayList{"anthropic-version: 2023-06-01"} << QByteArray("x-api-key");
    }
    void emptyKeys()
    {
        QFETCH(int, provider);
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArray, emptyHeader);
        // Every case gets a 401, so each reports the status whatever key was sent.
        m_server->setReply(LoopbackHttpServer::json(401, R"({"error":{"message":"missing key"}})"));
        auto vm = viewModel();
        vm->setLlmProvider(LlmProviderType::Value(provider));
        const QString model = provider == int(LlmProviderType::gemini) ? "gemini-2.5-flash" : "some-model";
        // The compatible provider has its own base URL, model and key fields; the other providers
        // use the shared model and key.
        if (provider == int(LlmProviderType::openAICompatible)) {
            vm->setLlmCustomBaseUrl(m_server->url().toString());
            vm->setLlmCustomModelId(model);
            vm->setLlmCustomApiKey(key);
        } else {
            vm->setLlmModelId(model);
            vm->setLlmApiKey(key);
        }

        QCOMPARE(test(*vm), "エラー: HTTP 401");
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        const auto &request = requests.first();
        QCOMPARE(QString::fromUtf8(request.target), target);
        checkHeaders(request, headers);
        if (!emptyHeader.isEmpty()) {
            // The loopback server's HTTP parser drops a header line without a value, so this one
            // is looked for in the request as built; the HTTP client sends a header whose value
            // is empty, though not one whose value is null.
            const auto probe = LlmConnectionProbe::build(LlmProviderType::Value(provider), LlmEndpoints::atOrigin(m_server->url()),
                                                         key, model, QString());
            // Header names are compared without regard to case.
            const auto sent = std::find_if(probe.headers.cbegin(), probe.headers.cend(),
                                           [&](const auto &h) { return h.first.compare(emptyHeader, Qt::CaseInsensitive) == 0; });
            QVERIFY(sent != probe.headers.cend());
            QVERIFY(sent->second.isEmpty() && !sent->second.isNull());
        }
    }

    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        QTest::newRow("200") << 200 << "OK - 接続成功";
        QTest::newRow("201") << 201 << "OK - 接続成功";
        QTest::newRow("204") << 204 << "OK - 接続成功";
        // Only 2xx statuses count as success; any other status is reported by its number alone.
        QTest::newRow("401") << 401 << "エラー: HTTP 401";
        QTest::newRow("404") << 404 << "エラー: HTTP 404";
        QTest::newRow("500") << 500 << "エラー: HTTP 500";
    }
    void statuses()
    {
        QFETCH(int, status);
        QFETCH(QString, result);
        m_server->setReply(LoopbackHttpServer::json(status, R"({"error":{"message":"provider text"}})"));
        auto vm = viewModel();
        vm->setLlmProvider(LlmProviderType::openAI);
        vm->setLlmApiKey("sk");
        QCOMPARE(test(*vm), result); // the provider's own message is never shown
    }

    void openAICompatibleBaseUrls_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("bare") << "";
        QTest::newRow("slash") << "/";
        QTest::newRow("ending in /v1") << "/v1";
    }
    void openAICompatibleBaseUrls()
    {
        // the same URL as real requests: a base URL ending in /v1 works in both
        QFETCH(QString, suffix);
        auto vm = viewModel();
        vm->setLlmProvider(LlmProviderType::openAICompatible);
        // The suffixes give a bare origin, one with a trailing slash and one ending in /v1, and
        // all three must reach /v1/chat/completions.
        vm->setLlmCustomBaseUrl(m_server->url().toString() + suffix);
        vm->setLlmCustomModelId("llama3.2");
        // The shared key is set, but this provider uses its own key field, which stays empty, so
        // no authorization header goes out.
        vm->setLlmApiKey("not this one");
        QCOMPARE(test(*vm), "OK - 接続成功");
        const auto request = m_server->requests().first();
        QCOMPARE(request.target, "/v1/chat/completions");
        QVERIFY(!request.hasHeader("authorization")); // no key for this server
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value("model").toString(), "llama3.2");
    }

    void failures()
    {
        // A 300 ms time-out keeps the silent-server case short.
        auto vm = viewModel(300ms);
        // With no provider chosen, the check ends at once with its own message.
        QCOMPARE(test(*vm), "プロバイダが選択されていません");
        QVERIFY(!vm->isTestingLlm());

        vm->setLlmProvider(LlmProviderType::openAICompatible);
        // An empty base URL fails before any request is made, so the server records nothing.
        vm->setLlmCustomBaseUrl("");
        QVERIFY(test(*vm).startsWith("接続失敗: "));
        QVERIFY(m_server->requests().isEmpty());

        // no answer within the time-out
        vm->setLlmCustomBaseUrl(m_server->url().toString());
        LoopbackHttpServer::Reply silent;
        silent.silent = true;
        m_server->setReply(silent);
        // The failure is logged as a critical message; ignoreMessage declares it as expected so it
        // does not fail the test.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("LLM接続テスト失敗: "));
        const QString timedOut = test(*vm);
        QVERIFY2(timedOut.startsWith("接続失敗: "), qPrintable(timedOut));
        // The request does arrive; it is the reply that never comes.
        QCOMPARE(m_server->requests().size(), 0 + 1);
        QVERIFY(!vm->isTestingLlm());
        // Compared with an empty array: the sandbox file was never written during this test.
        QCOMPARE(m_sandbox->readFile(), QByteArray()); // nothing stored, ever
    }

    void keyNeverShown()
    {
        // the Gemini key travels in the URL; a failed transfer must not quote it
        const QUrl origin = m_server->url();
        // With the server gone nothing listens at the origin, so the transfer itself fails.
        m_server.reset(); // nobody listens there now
        SettingsViewModel::Environment environment = SettingsViewModel::Environment::standard();
        environment.llmEndpoints = LlmEndpoints::atOrigin(origin);
        SettingsViewModel closed(environment);
        closed.setLlmProvider(LlmProviderType::gemini);
        closed.setLlmApiKey("secret-gemini-key");
        closed.setLlmModelId("gemini-2.5-pro");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("LLM接続テスト失敗: "));
        const QString result = test(closed);
        QVERIFY2(result.startsWith("接続失敗: "), qPrintable(result));
        QVERIFY(!result.contains("secret-gemini-key"));

        // a key with a line break is refused before anything is sent
        closed.setLlmApiKey("sk\r\nX-Injected: 1");
        closed.setLlmProvider(LlmProviderType::openAI);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("LLM接続テスト失敗: "));
        QVERIFY(test(closed).startsWith("接続失敗: "));
        // Recreated so m_server again holds a live server when cleanup runs.
        m_server = std::make_unique<LoopbackHttpServer>();
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough for the event loop
// and networking used here.
QTEST_GUILESS_MAIN(LlmConnectionProbeTest)
#include "tst_LlmConnectionProbe.moc"
