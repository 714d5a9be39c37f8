/*
 * Checks each language-model provider class against a loopback HTTP server that plays the
 * provider: what request goes over the wire, how replies and HTTP statuses become a reply or an
 * error, and that the key never appears in errors or logs. Before each test, init builds a fresh
 * server, one LlmHttpExchange with 20-second limits, and the five providers, all sharing that
 * exchange and pointed at the server's origin. Each test drives a provider's process coroutine to
 * completion through run, which packs the reply or the caught error into an Outcome. A message
 * handler installed for the whole run collects every log line into capturedLog, which init
 * empties.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QTest>
#include <QCoro/QCoroTask>

#include <memory>

#include "LoopbackHttpServer.h"
#include "Models/LlmEndpoints.h"
#include "Models/LlmError.h"
#include "Services/LLM/AnthropicProvider.h"
#include "Services/LLM/GeminiProvider.h"
#include "Services/LLM/GroqProvider.h"
#include "Services/LLM/HttpExchangeError.h"
#include "Services/LLM/LlmHttpExchange.h"
#include "Services/LLM/OpenAICompatibleProvider.h"
#include "Services/LLM/OpenAIProvider.h"

// The providers' real hosts are on the internet, which a test cannot reach: every provider is
// pointed at a loopback HTTP server through its endpoint, and the server plays the provider.

namespace {
// Each reply carries blanks around the text (two spaces and a line break, a line break and a
// space, an ideographic space), so a test expecting "整形済み" also checks that the provider trims
// them.
const QByteArray kOpenAIReply = R"({"choices":[{"message":{"role":"assistant","content":"  整形済み\n"}}]})";
const QByteArray kAnthropicReply = R"({"content":[{"type":"text","text":"\n整形済み "}]})";
const QByteArray kGeminiReply = R"({"candidates":[{"content":{"parts":[{"text":"整形済み\u3000"}],"role":"model"}}]})";

// Global because a Qt message handler is a plain function with no context; it gathers lines for
// the whole run and init clears it before each test.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;
// Stores "category message" and does not forward to the previous handler, so captured lines stay
// out of the test output; a null category becomes an empty name.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
    Q_UNUSED(type);
}

// A finished attempt fills either reply or error. The two case fields stay at -1 unless that error
// type was thrown, and replyParsing compares against -1 for "none".
struct Outcome
{
    QString reply;
    QString error; // the description shown to the user
    int llmCase = -1;
    int exchangeCase = -1;
};
} // namespace

class LlmProviderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> server;
    // Declared before the providers that hold a reference to it, so as a unique_ptr member it is
    // destroyed after them; the server, declared first, is destroyed last.
    std::unique_ptr<LlmHttpExchange> exchange;
    std::unique_ptr<OpenAIProvider> openAI;
    std::unique_ptr<GroqProvider> groq;
    std::unique_ptr<AnthropicProvider> anthropic;
    std::unique_ptr<GeminiProvider> gemini;
    std::unique_ptr<OpenAICompatibleProvider> compatible;

    // Maps a data row's provider column to its instance; any name not listed falls through to the
    // compatible provider.
    LlmProvider &named(const QString &name)
    {
        if (name == "openAI")
            return *openAI;
        if (name == "groq")
            return *groq;
        if (name == "anthropic")
            return *anthropic;
        if (name == "gemini")
            return *gemini;
        return *compatible;
    }

    // QCoro::waitFor (0.8) never returns when the task throws: the failure is caught inside.
    static QCoro::Task<Outcome> attempt(LlmProvider &provider, QString key, QString model, QString user, QString system)
    {
        Outcome out;
        // Only LlmError and HttpExchangeError are caught, so the task completes normally for them;
        // any other exception type still leaves the task.
        try {
            // process takes user, system, key, model, an order that differs from attempt's own
            // parameters.
            out.reply = co_await provider.process(user, system, key, model);
        } catch (const LlmError &e) {
            out.error = e.localizedDescription();
            out.llmCase = e.errorCase();
        } catch (const HttpExchangeError &e) {
            out.error = e.localizedDescription();
            out.exchangeCase = e.errorCase();
        }
        co_return out;
    }
    // The default model, user text and system text match the bodies request_data expects.
    static Outcome run(LlmProvider &provider, const QString &key, const QString &model = QStringLiteral("m"),
                       const QString &user = QStringLiteral("こんにちは"), const QString &system = QStringLiteral("整えて"))
    {
        return QCoro::waitFor(attempt(provider, key, model, user, system));
    }

    // OpenAI, Groq and the compatible provider all parse the chat-completions shape, so every
    // other name gets kOpenAIReply.
    QByteArray replyFor(const QString &name)
    {
        if (name == "anthropic")
            return kAnthropicReply;
        if (name == "gemini")
            return kGeminiReply;
        return kOpenAIReply;
    }

private slots:
    void initTestCase()
    {
        // Installed once for the whole run; the previous handler is kept so cleanupTestCase can
        // put it back.
        previousHandler = qInstallMessageHandler(captureLog);
        // Turns on every level of the app's categories, debug included, so keyNeverShownNorLogged
        // sees every message the providers might log.
        QLoggingCategory::setFilterRules(QStringLiteral("io.tellwick.Tellwick.*=true"));
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        // A fresh server per test, so requests() holds only this test's requests and no reply set
        // earlier carries over.
        server = std::make_unique<LoopbackHttpServer>();
        exchange = std::make_unique<LlmHttpExchange>(
            LlmHttpExchange::Limits{std::chrono::seconds(20), std::chrono::seconds(20)});
        // Moves every provider endpoint onto the loopback origin while keeping its path, as
        // request_data's targets show (for example /openai/v1/chat/completions for Groq).
        const auto endpoints = LlmEndpoints::atOrigin(server->url());
        openAI = std::make_unique<OpenAIProvider>(*exchange, endpoints.openAIChatCompletions);
        groq = std::make_unique<GroqProvider>(*exchange, endpoints.groqChatCompletions);
        // The last argument is the anthropic-version header value that the anthropic row expects.
        anthropic = std::make_unique<AnthropicProvider>(*exchange, endpoints.anthropicMessages, QStringLiteral("2023-06-01"));
        gemini = std::make_unique<GeminiProvider>(*exchange, endpoints.geminiModels);
        compatible = std::make_unique<OpenAICompatibleProvider>(*exchange);
        // The compatible provider gets its base URL separately; compatibleBaseUrls shows which
        // base forms lead to the same path.
        compatible->setBaseUrl(server->url(QStringLiteral("/v1/")).toString());
        capturedLog.clear();
    }

    // ---- what goes over the wire ----

    void request_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QList<QByteArrayList>>("headers"); // name, value; empty value: absent
        QTest::addColumn<QByteArray>("body");

        // Shared by the OpenAI, Groq and compatible rows: system message first, then user,
        // temperature 0.3, max_tokens 4096. request compares parsed objects, so member order does
        // not matter.
        const QByteArray chat = R"({"model":"gpt-4o","messages":[{"role":"system","content":"整えて"},)"
                                R"({"role":"user","content":"こんにちは"}],"temperature":0.3,"max_tokens":4096})";
        // The key " sk-1\t" must arrive trimmed as "Bearer sk-1", and x-api-key must be absent.
        QTest::newRow("openAI") << "openAI" << " sk-1\t" << "gpt-4o" << QByteArray("/v1/chat/completions")
                                << QList<QByteArrayList>{{"Authorization", "Bearer sk-1"}, {"x-api-key", ""}} << chat;
        // "Bearer " alone: the server trims the trailing blank of a header value
        QTest::newRow("openAI blank key") << "openAI" << QString::fromUtf8(" \u3000") << "gpt-4o"
                                          << QByteArray("/v1/chat/completions")
                                          << QList<QByteArrayList>{{"Authorization", "Bearer"}} << chat;
        // Same body and header form as OpenAI; only the path differs.
        QTest::newRow("groq") << "groq" << "gsk" << "gpt-4o" << QByteArray("/openai/v1/chat/completions")
                              << QList<QByteArrayList>{{"Authorization", "Bearer gsk"}} << chat;
        QTest::newRow("compatible with key") << "compatible" << " lk " << "gpt-4o" << QByteArray("/v1/chat/completions")
                                             << QList<QByteArrayList>{{"Authorization", "Bearer lk"}} << chat;
        // Unlike OpenAI, a blank key here leaves out the Authorization header entirely.
        QTest::newRow("compatible blank key") << "compatible" << "\t " << "gpt-4o" << QByteArray("/v1/chat/completions")
                                              << QList<QByteArrayList>{{"Authorization", ""}} << chat;
        // Anthropic carries the key in x-api-key, the system prompt as a top-level field and only
        // the user turn in messages, with no Authorization.
        QTest::newRow("anthropic")
            << "anthropic" << " sk-ant " << "claude-sonnet-4-5-20250929" << QByteArray("/v1/messages")
            << QList<QByteArrayList>{{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}, {"Authorization", ""}}
            << QByteArray(R"({"model":"claude-sonnet-4-5-20250929","max_tokens":4096,"system":"整えて",)"
                          R"("messages":[{"role":"user","content":"こんにちは"}]})");
        const QByteArray contents = R"({"system_instruction":{"parts":[{"text":"整えて"}]},)"
                                    R"("contents":[{"role":"user","parts":[{"text":"こんにちは"}]}],)"
                                    R"("generationConfig":{"temperature":0.3,"maxOutputTokens":4096}})";
        // Gemini puts the model in the path and the trimmed key in the query string, sending
        // neither key header.
        QTest::newRow("gemini") << "gemini" << " AIza-k " << "gemini-2.5-pro"
                                << QByteArray("/v1beta/models/gemini-2.5-pro:generateContent?key=AIza-k")
                                << QList<QByteArrayList>{{"Authorization", ""}, {"x-api-key", ""}} << contents;
        // The key is percent-encoded ("+" to %2B, "/" to %2F, "&" to %26, "=" to %3D), so it
        // cannot add query parameters; one leading "models/" is dropped from the model.
        QTest::newRow("gemini models prefix, key encoded")
            << "gemini" << "k+/&x=1" << "models/gemini-2.5-pro"
            << QByteArray("/v1beta/models/gemini-2.5-pro:generateContent?key=k%2B%2F%26x%3D1")
            << QList<QByteArrayList>{} << contents;
        // Only one prefix is dropped: "models/models/g" gives the path /v1beta/models/models/g.
        QTest::newRow("gemini second models prefix stays")
            << "gemini" << "k" << "models/models/g" << QByteArray("/v1beta/models/models/g:generateContent?key=k")
            << QList<QByteArrayList>{} << contents;
    }
    void request()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QByteArray, target);
        QFETCH(QList<QByteArrayList>, headers);
        QFETCH(QByteArray, body);

        // A reply in the provider's shape lets the exchange succeed before the request itself is
        // inspected.
        server->setReply(LoopbackHttpServer::json(200, replyFor(provider)));
        const Outcome out = run(named(provider), key, model);
        QCOMPARE(out.error, QString());
        QCOMPARE(out.reply, QStringLiteral("整形済み"));

        const auto requests = server->requests();
        QCOMPARE(requests.size(), 1);
        const auto &r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, target);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        for (const auto &h : headers) {
            // A header must be present exactly when its expected value is non-empty, and then must
            // match it.
            QCOMPARE(r.hasHeader(h[0]), !h[1].isEmpty());
            if (!h[1].isEmpty())
                QCOMPARE(r.header(h[0]), h[1]);
        }
        // Compact JSON has no line breaks and no ": " separator; the rows' texts contain neither,
        // so the check cannot trip on content.
        QVERIFY2(!r.body.contains('\n') && !r.body.contains(": "), "compact JSON");
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), QJsonDocument::fromJson(body).object());
    }

    void compatibleBaseUrls()
    {
        server->setReply(LoopbackHttpServer::json(200, kOpenAIReply));
        const QString b = server->url().toString();
        // All four forms give /v1/chat/completions: surrounding blanks and trailing slashes are
        // dropped, and an existing /v1 or full path is not doubled.
        for (const QString &base : {b, b + "/", b + "/v1", "  " + b + "/v1/chat/completions//"}) {
            compatible->setBaseUrl(base);
            QCOMPARE(run(*compatible, {}).reply, QStringLiteral("整形済み"));
        }
        // A base with another path keeps it and gets /v1/chat/completions appended.
        compatible->setBaseUrl(b + "/api");
        QCOMPARE(run(*compatible, {}).reply, QStringLiteral("整形済み"));
        QStringList targets;
        for (const auto &r : server->requests())
            targets << QString::fromLatin1(r.target);
        // One target per run, in request order: four normalized ones, then the /api one.
        QCOMPARE(targets, (QStringList{"/v1/chat/completions", "/v1/chat/completions", "/v1/chat/completions",
                                       "/v1/chat/completions", "/api/v1/chat/completions"}));
    }

    // ---- what comes back ----

    void replyParsing_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("llmCase");
        QTest::addColumn<int>("exchangeCase");
        const int none = -1;
        // Well-formed JSON of the wrong structure gives LlmError::invalidResponse; a body that
        // cannot be parsed gives HttpExchangeError::unreadableReply.
        QTest::newRow("openAI empty choices") << "openAI" << QByteArray(R"({"choices":[]})") << "" << int(LlmError::invalidResponse) << none;
        QTest::newRow("openAI content null") << "openAI" << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << ""
                                             << int(LlmError::invalidResponse) << none;
        QTest::newRow("openAI choices not objects") << "openAI" << QByteArray(R"({"choices":["x"]})") << ""
                                                    << int(LlmError::invalidResponse) << none;
        QTest::newRow("top level array") << "openAI" << QByteArray("[]") << "" << int(LlmError::invalidResponse) << none;
        // Text made only of blanks, U+3000 and line breaks trims to nothing and is emptyResponse,
        // not invalidResponse.
        QTest::newRow("blanks and line breaks only")
            << "groq" << QByteArray(R"({"choices":[{"message":{"content":" \n\u3000\r\n"}}]})") << ""
            << int(LlmError::emptyResponse) << none;
        QTest::newRow("not JSON") << "compatible" << QByteArray("<html>busy</html>") << "" << none
                                  << int(HttpExchangeError::unreadableReply);
        QTest::newRow("truncated JSON") << "openAI" << kOpenAIReply.left(30) << "" << none << int(HttpExchangeError::unreadableReply);
        // The bytes \xff\xfe are not valid UTF-8, so the body is treated as unreadable like
        // non-JSON.
        QTest::newRow("invalid UTF-8") << "openAI" << QByteArray("{\"choices\":[{\"message\":{\"content\":\"\xff\xfe\"}}]}")
                                       << "" << none << int(HttpExchangeError::unreadableReply);
        QTest::newRow("anthropic empty content") << "anthropic" << QByteArray(R"({"content":[]})") << ""
                                                 << int(LlmError::invalidResponse) << none;
        // Only the first content block is read; here it is tool_use, so the text in the second is
        // never used.
        QTest::newRow("anthropic later text never read")
            << "anthropic" << QByteArray(R"({"content":[{"type":"tool_use"},{"type":"text","text":"x"}]})") << ""
            << int(LlmError::invalidResponse) << none;
        QTest::newRow("gemini empty candidates") << "gemini" << QByteArray(R"({"candidates":[]})") << ""
                                                 << int(LlmError::invalidResponse) << none;
        QTest::newRow("gemini no content") << "gemini" << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})") << ""
                                           << int(LlmError::invalidResponse) << none;
        QTest::newRow("gemini empty parts") << "gemini" << QByteArray(R"({"candidates":[{"content":{"parts":[]}}]})") << ""
                                            << int(LlmError::invalidResponse) << none;
        // Only the first part counts: " a " trims to "a" and "b" is dropped.
        QTest::newRow("gemini first part only")
            << "gemini" << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":" a "},{"text":"b"}]}}]})") << "a"
            << none << none;
    }
    void replyParsing()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, body);
        QFETCH(QString, reply);
        QFETCH(int, llmCase);
        QFETCH(int, exchangeCase);
        server->setReply(LoopbackHttpServer::json(200, body));
        const Outcome out = run(named(provider), QStringLiteral("key"));
        QCOMPARE(out.reply, reply);
        QCOMPARE(out.llmCase, llmCase);
        QCOMPARE(out.exchangeCase, exchangeCase);
    }

    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // All rows go through the OpenAI provider. A 404 body is quoted into the model-not-found
        // message, and a body that is not UTF-8 quotes as empty.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"bad key"})") << "APIキーが無効です";
        QTest::newRow("404 with model text") << 404 << QByteArray("model 'gpt-9' does not exist")
                                             << "モデル 'model 'gpt-9' does not exist' が見つかりません";
        QTest::newRow("404 not UTF-8") << 404 << QByteArray("\xff\xfe") << "モデル '' が見つかりません";
        QTest::newRow("429") << 429 << QByteArray("slow down") << "APIレート制限に達しました。しばらく待ってから再試行してください";
        QTest::newRow("500 with body") << 500 << QByteArray("落ちた") << "サーバーエラー (500): 落ちた";
        QTest::newRow("500 without body") << 500 << QByteArray() << "サーバーエラー (500): ";
        // Any status without a mapping, 2xx included, becomes a server error carrying the body,
        // even when that body is a valid reply.
        QTest::newRow("201 with a valid reply") << 201 << kOpenAIReply
                                                << "サーバーエラー (201): " + QString::fromUtf8(kOpenAIReply);
        // An empty 200 body fails JSON parsing, so the exchange's English message appears, not a
        // Japanese one.
        QTest::newRow("empty 200 body") << 200 << QByteArray()
                                        << "The reply could not be read because it is not valid JSON.";
    }
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        server->setReply(LoopbackHttpServer::json(status, body));
        QCOMPARE(run(*openAI, QStringLiteral("k")).error, message);
    }

    void transportFailures()
    {
        // nobody listens on a port whose server has gone
        int closedPort = 0;
        {
            // The server is destroyed at the end of this block, so its port takes no connections
            // when the provider below connects.
            LoopbackHttpServer gone;
            closedPort = gone.port();
        }
        OpenAIProvider refused(*exchange, QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closedPort));
        const Outcome r = run(refused, QStringLiteral("k"));
        QCOMPARE(r.exchangeCase, int(HttpExchangeError::cannotConnectToHost));
        QCOMPARE(r.error, QStringLiteral("Could not connect to the server."));
    }

    // A server that never answers: short limits stand in for the 30-second wait for data and the
    // 60-second whole exchange; either one alone ends the request.
    void silentServerTimesOut_data()
    {
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("wholeMs");
        // Each row makes one limit 300 ms and the other 120000 ms, so the short limit alone must
        // end the request.
        QTest::newRow("no data within the idle limit") << 300 << 120000;
        QTest::newRow("exchange longer than the whole limit") << 120000 << 300;
    }
    void silentServerTimesOut()
    {
        QFETCH(int, idleMs);
        QFETCH(int, wholeMs);
        // A separate exchange, so these short limits leave the shared one untouched.
        LlmHttpExchange impatient({std::chrono::milliseconds(idleMs), std::chrono::milliseconds(wholeMs)});
        GeminiProvider silentGemini(impatient, LlmEndpoints::atOrigin(server->url()).geminiModels);
        LoopbackHttpServer::Reply silence;
        silence.silent = true;
        server->setReply(silence);
        QElapsedTimer clock;
        clock.start();
        const Outcome t = run(silentGemini, QStringLiteral("AIza-silent-key"));
        QCOMPARE(t.exchangeCase, int(HttpExchangeError::timedOut));
        QCOMPARE(t.error, QStringLiteral("The request timed out."));
        // 60000 ms lies below the long 120000 ms limit, so passing requires the short limit to
        // have fired.
        QVERIFY2(clock.elapsed() < 60000, "the shorter limit must end the request, not the longer one");
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("baseUrl"); // for the compatible provider
        QTest::addColumn<QString>("message");
        // Marker meaning the compatible provider keeps the base URL that init set.
        const QString base = QStringLiteral("<server>");
        const QString badKey = QStringLiteral("APIキーが無効です");
        for (const char *p : {"openAI", "groq", "anthropic", "gemini", "compatible"}) {
            // A CR or LF in the key is refused as an invalid key by all five providers before
            // sending, so a key cannot split into extra header lines.
            QTest::addRow("%s key with CR LF", p) << p << "sk-1\r\nX-Injected: 1" << base << badKey;
            QTest::addRow("%s key with LF", p) << p << "sk-1\n" << base << badKey;
        }
        // Among these rows only Anthropic refuses a blank key; OpenAI sends "Bearer" and the
        // compatible provider omits the header.
        QTest::newRow("anthropic blank key") << "anthropic" << " \t\u3000" << base << badKey;
        QTest::newRow("compatible empty base URL") << "compatible" << "" << "" << "ベースURLが設定されていません";
        QTest::newRow("compatible base URL with LF")
            << "compatible" << "" << "http://127.0.0.1:1\nHost: evil" << "ネットワークエラー: Invalid URL: http://127.0.0.1:1\nHost: evil/v1/chat/completions";
        QTest::newRow("compatible base URL without host") << "compatible" << "" << "http://"
                                                          << "ネットワークエラー: Invalid URL: http:/v1/chat/completions";
        QTest::newRow("compatible not http") << "compatible" << "" << "file:///etc" << "ネットワークエラー: Invalid URL: file:///etc/v1/chat/completions";
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(QString, baseUrl);
        QFETCH(QString, message);
        if (baseUrl != QLatin1String("<server>"))
            compatible->setBaseUrl(baseUrl);
        server->setReply(LoopbackHttpServer::json(200, replyFor(provider)));
        QCOMPARE(run(named(provider), key).error, message);
        // Every refusal happens before any request reaches the server.
        QVERIFY(server->requests().isEmpty());
    }

    void invalidEndpoint()
    {
        // An endpoint that does not parse gives the bare "Invalid URL" message, with no URL text
        // after it.
        OpenAIProvider broken(*exchange, QStringLiteral("not a url"));
        QCOMPARE(run(broken, QStringLiteral("k")).error, QStringLiteral("ネットワークエラー: Invalid URL"));
        GeminiProvider brokenGemini(*exchange, QStringLiteral("::"));
        QCOMPARE(run(brokenGemini, QStringLiteral("k")).error, QStringLiteral("ネットワークエラー: Invalid URL"));
    }

    void redirects()
    {
        LoopbackHttpServer elsewhere;
        elsewhere.setReply(LoopbackHttpServer::json(200, kOpenAIReply));

        // same origin: followed, with the method and body
        LoopbackHttpServer::Reply moved;
        // A 307 keeps the method and body, so the followed request must still be a POST with the
        // key.
        moved.status = 307;
        moved.headers = {{"Location", "/moved"}};
        server->setReply("/v1/chat/completions", moved);
        server->setReply("/moved", LoopbackHttpServer::json(200, kOpenAIReply));
        QCOMPARE(run(*openAI, QStringLiteral("sk-same")).reply, QStringLiteral("整形済み"));
        const auto followed = server->requests();
        // The original request plus the one that followed the redirect.
        QCOMPARE(followed.size(), 2);
        QCOMPARE(followed[1].method, QByteArray("POST"));
        QCOMPARE(followed[1].header("Authorization"), QByteArray("Bearer sk-same"));

        // another origin (another port): not followed, the key stays here
        moved.headers = {{"Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()}};
        // The Location is an absolute URL on another port, so another origin, and is not followed.
        server->setReply("/v1/chat/completions", moved);
        const Outcome out = run(*openAI, QStringLiteral("sk-cross"));
        // The unfollowed 307 surfaces as a server error carrying that status.
        QCOMPARE(out.llmCase, int(LlmError::serverError));
        QVERIFY(out.error.startsWith(QStringLiteral("サーバーエラー (307): ")));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // ---- keys stay secret ----

    void keyNeverShownNorLogged_data()
    {
        QTest::addColumn<QString>("provider");
        for (const char *p : {"openAI", "groq", "anthropic", "gemini", "compatible"})
            QTest::newRow(p) << p;
    }
    void keyNeverShownNorLogged()
    {
        QFETCH(QString, provider);
        // The key contains "+" and "/", so its percent-encoded form differs, and leaks checks for
        // both.
        const QString key = QStringLiteral("sk-SECRET+key/42");
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
        const auto leaks = [&](const QString &text) { return text.contains(key) || text.contains(encoded); };

        // a server that echoes the key (in the header and in the URL) in its error bodies
        QStringList shown;
        // Each error body echoes the key in both forms; none of the resulting error messages may
        // contain it.
        for (const int status : {404, 500, 503}) {
            const QByteArray echo = "bad key " + key.toUtf8() + " at /v1beta/models/m:generateContent?key=" + encoded.toUtf8();
            server->setReply(LoopbackHttpServer::json(status, echo));
            const Outcome out = run(named(provider), key);
            QVERIFY(!out.error.isEmpty());
            shown << out.error;
        }
        // A success and an unreadable "{" reply also run, so the logging on those paths is checked
        // too.
        server->setReply(LoopbackHttpServer::json(200, replyFor(provider)));
        QCOMPARE(run(named(provider), key).reply, QStringLiteral("整形済み"));
        server->setReply(LoopbackHttpServer::json(200, "{"));
        shown << run(named(provider), key).error;

        // Confirms the key really went over the wire, so a pass is not due to nothing being sent.
        QVERIFY(!server->requests().isEmpty());
        for (const QString &text : std::as_const(shown))
            QVERIFY2(!leaks(text), qPrintable(text));
        // A non-empty log shows that capture worked, so the loop below cannot pass on an empty
        // log.
        QVERIFY(!capturedLog.isEmpty());
        for (const QString &line : std::as_const(capturedLog))
            QVERIFY2(!leaks(line), qPrintable(line));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(LlmProviderTest)
#include "tst_LlmProvider.moc"
