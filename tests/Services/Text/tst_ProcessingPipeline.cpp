/*
 * Checks what ProcessingPipeline::process returns for a table of global settings, dictionaries,
 * modes, texts and segments, with a loopback HTTP server answering as an OpenAI-compatible
 * chat-completions model. Each row sets its overrides in a sandboxed SettingsService, then
 * compares the output and the single request the server received, or that none was sent. Further
 * slots use resolveSettings pointer identity to show that compiled rule lists are reused until
 * their source changes, that prepare() never hides a later edit, and that a dictionary left under
 * the old settings key still applies on a read-only disk. The last table checks the static cleanUp
 * alone.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "TestRecords.h"
#include <qcoro/qcorotask.h>

#include "LoopbackHttpServer.h"
#include "Models/SettingsService.h"
#include "Services/Text/ProcessingPipeline.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "Models/Json.h"

#include <QFileInfo>

using Mode = std::optional<ProcessingMode>;
using Segments = QList<SegmentData>;
using Entries = QList<WordDictionaryEntry>;
using Answer = std::optional<QString>;
// These registrations let QTest store optional modes, segment lists, entry lists and optional
// answers as columns.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Answer)

namespace {
// Other fields of the rule keep their defaults; only pattern and replacement are set.
CorrectionRule literal(const QString &pattern, const QString &replacement)
{
    CorrectionRule r;
    r.pattern = pattern;
    r.replacement = replacement;
    return r;
}

// A user mode with the given stages; rules and language-model step set by the caller.
ProcessingMode userMode(bool voice, bool correction, bool punctuation)
{
    ProcessingMode m;
    m.name = "test";
    m.voiceCommandEnabled = voice;
    m.autoCorrection = correction;
    m.autoPunctuation = punctuation;
    return m;
}

// std::nullopt leaves the rules absent while an empty list sets them empty; the rows show both
// fall back to the global rules.
ProcessingMode withRules(ProcessingMode m, std::optional<QList<CorrectionRule>> rules)
{
    m.modeSpecificRules = std::move(rules);
    return m;
}

// Sets both the formatting and the required flag; the no-provider row shows that even then nothing
// is sent when LlmProvider is None.
ProcessingMode withLlm(ProcessingMode m, LlmProcessingType type, const QString &prompt = {})
{
    m.useLlmFormatting = true;
    m.isLlmRequired = true;
    m.llmType = type;
    m.llmPrompt = prompt;
    return m;
}

using TestRecords::dictionaryEntry;

// The stored record has isEnabled false, yet rows that store it still convert 改行 because the
// mode's own voice switch is on.
QByteArray storedVoiceCommands(VoiceCommandDetectionMode mode)
{
    VoiceCommandSettings s;
    s.isEnabled = false;
    s.detectionMode = mode;
    return QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact);
}

// A chat-completions answer of the local model server, or a server error when there is none.
LoopbackHttpServer::Reply modelReply(const Answer &answer)
{
    // With no answer the server sends status 500, which the pipeline must survive by keeping its
    // text.
    if (!answer)
        return LoopbackHttpServer::json(500, R"({"error":{"message":"overloaded"}})");
    const QJsonObject message{{"role", "assistant"}, {"content", *answer}};
    const QJsonObject choice{{"index", 0}, {"message", message}};
    // One choice at index 0 holding the assistant message is the whole body the pipeline reads.
    return LoopbackHttpServer::json(200, QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson());
}

// The system prompt and user text of a chat-completions request.
QStringList sentMessages(const LoopbackHttpServer::Request &request)
{
    // A body without a messages array yields an empty list, which then fails the comparison with
    // the expected pair.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    QStringList out;
    for (const QJsonValue &m : messages)
        out << m.toObject().value("content").toString();
    return out;
}

// Builds the expected pair from the same systemPrompt the type produces, so rows do not repeat
// prompt text.
QStringList request(LlmProcessingType type, const QString &text, const QString &prompt = {})
{
    return {type.systemPrompt(prompt), text};
}

// The lowercase ASCII reading api is what the any-case row relies on to match Api.
const Entries kDictionary{dictionaryEntry("てすと", "テスト"), dictionaryEntry("api", "API")};
} // namespace

class ProcessingPipelineTest : public QObject
{
    Q_OBJECT
private slots:
    void process_data()
    {
        QTest::addColumn<QVariantMap>("globals");
        QTest::addColumn<Entries>("dictionary");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Segments>("segments");
        QTest::addColumn<Answer>("llmAnswer");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("llmRequest"); // system prompt and user text, or nothing sent

        // An empty map adds nothing on top of the base settings made in process().
        const QVariantMap none;
        const QVariantMap perAppOff{{"AppModeEnabled", false}};
        const QVariantMap allGlobalsOn{
            {"VoiceCommandEnabled", true}, {"AutoCorrection", true}, {"AutoNewLine", true}};
        const Segments noSegments;
        const Answer noAnswer;
        const QStringList noRequest;
        // The smart row ignores its text and uses these segments: the 改行 segment becomes a line
        // break between the two sentences.
        const Segments dictated{SegmentData{0.0, 1.0, "ぐろーばるです"}, SegmentData{1.5, 2.0, "改行"},
                                SegmentData{2.5, 3.5, "しかし次はてすとです"}};

        // An answer is ready, but empty text must reach the output without any request.
        QTest::newRow("empty text runs nothing")
            << none << kDictionary << Mode(withLlm(ProcessingMode::smart(), LlmProcessingType::grammarFix))
            << "" << noSegments << Answer("formatted") << "" << noRequest;
        QTest::newRow("simple mode: dictionary and clean-up only")
            << none << kDictionary << Mode(ProcessingMode::simple()) << "ぐろーばる 改行 てすとですね" << noSegments
            << noAnswer << "ぐろーばる 改行 テストですね" << noRequest;
        // Trace: ぐろーばるです gets the global rule and a full stop, 改行 becomes a break, しかし gets a
        // comma and てすと becomes テスト.
        QTest::newRow("smart mode: every stage in order")
            << none << kDictionary << Mode(ProcessingMode::smart()) << "ignored: rebuilt from segments" << dictated
            << noAnswer << "GLOBALです。\nしかし、次はテストです。" << noRequest;
        // With per-app modes off the mode's model step is not used; the expected text keeps 改行 and
        // ぐろーばる, and gets a full stop.
        QTest::newRow("per-app modes off: global switches, no language model")
            << perAppOff << kDictionary << Mode(withLlm(ProcessingMode::smart(), LlmProcessingType::grammarFix))
            << "ぐろーばるです 改行 明日" << noSegments << Answer("formatted") << "ぐろーばるです。 改行 明日" << noRequest;
        // Mode() is an empty optional, so only the global switches in the map decide the stages.
        QTest::newRow("no mode: global switches on, punctuation off")
            << QVariantMap{{"VoiceCommandEnabled", true}, {"AutoCorrection", true}, {"AutoPunctuation", false}}
            << kDictionary << Mode() << "ぐろーばる 改行 明日ですね" << noSegments << noAnswer
            << "GLOBAL\n明日ですね" << noRequest;
        QTest::newRow("no mode: line breaks before conjunctions")
            << allGlobalsOn << kDictionary << Mode() << "はいです。しかし次" << noSegments << noAnswer
            << "はいです。\nしかし、次" << noRequest;
        // The global voice switch and the mode's voice flag are both on here, while the stored
        // record says off.
        QTest::newRow("stored voice-command record switched off still runs")
            << QVariantMap{{"VoiceCommandEnabled", true},
                           {"VoiceCommandSettings", storedVoiceCommands(VoiceCommandDetectionMode::legacy)}}
            << kDictionary << Mode(userMode(true, false, false)) << "今日は 改行 明日"
            << Segments{SegmentData{0.0, 1.0, "今日は 改行 明日"}} << noAnswer << "今日は\n明日" << noRequest;
        // Only もーど is replaced: the mode list stands in place of the global ぐろーばる rule.
        QTest::newRow("mode rules take the place of global rules")
            << none << kDictionary << Mode(withRules(userMode(false, true, false), QList{literal("もーど", "MODE")}))
            << "もーど ぐろーばる" << noSegments << noAnswer << "MODE ぐろーばる" << noRequest;
        QTest::newRow("empty mode rules: global rules")
            << none << kDictionary << Mode(withRules(userMode(false, true, false), QList<CorrectionRule>{}))
            << "もーど ぐろーばる" << noSegments << noAnswer << "もーど GLOBAL" << noRequest;
        QTest::newRow("absent mode rules: global rules")
            << none << kDictionary << Mode(userMode(false, true, false)) << "もーど ぐろーばる" << noSegments
            << noAnswer << "もーど GLOBAL" << noRequest;
        // With correction off ぐろーばる stays, but the dictionary still turns てすと into テスト.
        QTest::newRow("correction off: no rules, dictionary still applies")
            << none << kDictionary << Mode(userMode(false, false, false)) << "ぐろーばる てすと" << noSegments
            << noAnswer << "ぐろーばる テスト" << noRequest;

        QTest::newRow("language model with type none is not asked")
            << none << kDictionary << Mode(withLlm(userMode(false, false, false), LlmProcessingType::none))
            << "元の文" << noSegments << Answer("formatted") << "元の文" << noRequest;
        // The ASCII answer loses its trailing Japanese full stop in clean-up; the request carries
        // the text unpunctuated.
        QTest::newRow("language-model answer replaces the text, then clean-up")
            << none << kDictionary << Mode(ProcessingMode::translation()) << "こんにちは世界" << noSegments
            << Answer("Hello world。") << "Hello world" << request(LlmProcessingType::translation, "こんにちは世界");
        // The request text already has its full stop, so punctuation runs before the model step,
        // and that text is returned after the 500.
        QTest::newRow("failed language-model step keeps the punctuated text")
            << none << kDictionary << Mode(ProcessingMode::grammarFix()) << "そうですね" << noSegments << noAnswer
            << "そうですね。" << request(LlmProcessingType::grammarFix, "そうですね。");
        QTest::newRow("no provider configured: nothing sent, text kept")
            << QVariantMap{{"LlmProvider", "None"}} << kDictionary << Mode(ProcessingMode::grammarFix())
            << "そうですね" << noSegments << Answer("formatted") << "そうですね。" << noRequest;
        // Clean-up removes the space and full stop after the answer's line break, giving ・一つ\n・二つ.
        QTest::newRow("custom prompt passed")
            << none << kDictionary
            << Mode(withLlm(userMode(false, false, false), LlmProcessingType::custom, "箇条書きに"))
            << "一つ二つ" << noSegments << Answer("・一つ\n 。・二つ") << "・一つ\n・二つ" << request(LlmProcessingType::custom, "一つ二つ", "箇条書きに");

        // The full stop after the replaced reading is dropped, unlike plain Japanese text in
        // cleanUp.
        QTest::newRow("dictionary: reading before a final mark drops the mark")
            << none << kDictionary << Mode(ProcessingMode::simple()) << "これはてすと。" << noSegments << noAnswer
            << "これはテスト" << noRequest;
        QTest::newRow("dictionary: reading anywhere, any case")
            << none << kDictionary << Mode(ProcessingMode::simple()) << "the Api and てすとです" << noSegments
            << noAnswer << "the API and テストです" << noRequest;
        // With legacy detection the spoken 改行 after the final mark becomes a line feed, and the
        // mark is dropped.
        QTest::newRow("dictionary: a spoken line break after the final mark")
            << QVariantMap{{"VoiceCommandSettings", storedVoiceCommands(VoiceCommandDetectionMode::legacy)}}
            << kDictionary << Mode(userMode(true, false, false)) << "これはてすと。改行"
            << Segments{SegmentData{0.0, 1.0, "これはてすと。改行"}} << noAnswer << "これはテスト\n" << noRequest;
        // The reading GPT appears inside ChatGPT, yet the text is unchanged, so no doubled
        // ChatChatGPT is produced.
        QTest::newRow("dictionary: a display the recognizer already wrote stays")
            << none << Entries{dictionaryEntry("GPT", "ChatGPT")} << Mode(ProcessingMode::simple())
            << "I use ChatGPT daily." << noSegments << noAnswer << "I use ChatGPT daily." << noRequest;
        QTest::newRow("dictionary switched off")
            << QVariantMap{{"WordDictionaryEnabled", false}} << kDictionary << Mode(ProcessingMode::simple())
            << "これはてすと。" << noSegments << noAnswer << "これはてすと。" << noRequest;
        // None of the three entries may apply: one is disabled, one has an empty reading and one
        // an empty display.
        QTest::newRow("dictionary: disabled entry, empty reading or display")
            << none << Entries{dictionaryEntry("てすと", "テスト", false), dictionaryEntry("", "空"), dictionaryEntry("から", "")}
            << Mode(ProcessingMode::simple()) << "てすとからです" << noSegments << noAnswer << "てすとからです" << noRequest;
        // The displays are inserted as written, not read as capture references such as $1, $0 or
        // escapes.
        QTest::newRow("dictionary: dollar and backslash in the display are literal")
            << none << Entries{dictionaryEntry("どる", "US$1"), dictionaryEntry("ぱす", "C:\\Users\\$0")}
            << Mode(ProcessingMode::simple()) << "どる ぱす。" << noSegments << noAnswer << "US$1 C:\\Users\\$0"
            << noRequest;
        // The dot in a.b does not match the c in acb, and a reading made of a surrogate pair still
        // matches.
        QTest::newRow("dictionary: reading with regex characters matches literally")
            << none << Entries{dictionaryEntry("a.b", "X"), dictionaryEntry("🍣", "寿司")} << Mode(ProcessingMode::simple())
            << "acb a.b 🍣。" << noSegments << noAnswer << "acb X 寿司" << noRequest;
    }
    void process()
    {
        QFETCH(QVariantMap, globals);
        QFETCH(Entries, dictionary);
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        QFETCH(Segments, segments);
        QFETCH(Answer, llmAnswer);
        QFETCH(QString, out);
        QFETCH(QStringList, llmRequest);

        // The language model is a local OpenAI-compatible server on loopback.
        LoopbackHttpServer server;
        // The reply is fixed before processing; each request the pipeline sends gets this same
        // answer.
        server.setReply(modelReply(llmAnswer));
        SettingsSandbox sandbox;
        SettingsService settings;
        // The base settings point the provider at the loopback server, and the row's map is
        // applied afterwards so a row can override them, as the LlmProvider None row does.
        settings.setValue("LlmProvider", "OpenAICompatible");
        settings.setValue("LlmCustomBaseUrl", server.url().toString());
        settings.setValue("LlmCustomModelId", "local");
        for (auto it = globals.cbegin(); it != globals.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // The global rule is set for every row; only rows whose stages use it expect GLOBAL.
        settings.setCorrectionRules({literal("ぐろーばる", "GLOBAL")});
        settings.setWordDictionaryEntries(dictionary);

        ProcessingPipeline pipeline;
        QCOMPARE(QCoro::waitFor(pipeline.process(text, segments, mode)), out);
        const auto requests = server.requests();
        // At most one request is expected; a row with no expected request requires that none was
        // sent.
        QCOMPARE(requests.size(), llmRequest.isEmpty() ? 0 : 1);
        if (!llmRequest.isEmpty())
            QCOMPARE(sentMessages(requests.first()), llmRequest);
    }

    // Rule lists are compiled when what they come from changes, and reused by the dictations in
    // between; a change reaches the next dictation.
    void rulesCompiledOncePerChange()
    {
        SettingsSandbox sandbox;
        SettingsService settings;
        settings.setValue("AutoCorrection", true);
        settings.setWordDictionaryEntries({dictionaryEntry("てすと", "テスト")});
        settings.setCorrectionRules({literal("ぐろーばる", "GLOBAL")});
        ProcessingPipeline pipeline;
        const Mode mode = withRules(userMode(false, true, false), QList{literal("もーど", "MODE")});

        // Equal pointers for two calls show the compiled dictionary and rules were reused, not
        // rebuilt.
        const auto first = pipeline.resolveSettings(std::nullopt);
        const auto again = pipeline.resolveSettings(std::nullopt);
        QCOMPARE(again.wordDictionary.get(), first.wordDictionary.get());
        QCOMPARE(again.correctionRules.get(), first.correctionRules.get());
        const auto inMode = pipeline.resolveSettings(mode);
        // The same mode value gives the same compiled mode rules on a second call.
        QCOMPARE(pipeline.resolveSettings(mode).modeSpecificRules.get(), inMode.modeSpecificRules.get());
        QCOMPARE(QCoro::waitFor(pipeline.process("てすとぐろーばる", {}, std::nullopt)), "テストGLOBAL");

        // New entries and rules must give new compiled lists, and the next dictation uses them.
        settings.setWordDictionaryEntries({dictionaryEntry("てすと", "試験")});
        settings.setCorrectionRules({literal("ぐろーばる", "全体")});
        const auto changed = pipeline.resolveSettings(std::nullopt);
        QVERIFY(changed.wordDictionary.get() != first.wordDictionary.get());
        QVERIFY(changed.correctionRules.get() != first.correctionRules.get());
        QCOMPARE(QCoro::waitFor(pipeline.process("てすとぐろーばる", {}, std::nullopt)), "試験全体");
        const Mode edited = withRules(userMode(false, true, false), QList{literal("もーど", "モード")});
        // Same pattern, new replacement: the edited mode must not reuse the earlier compiled list.
        QVERIFY(pipeline.resolveSettings(edited).modeSpecificRules.get() != inMode.modeSpecificRules.get());
        QCOMPARE(QCoro::waitFor(pipeline.process("もーど", {}, edited)), "モード");

        settings.setValue("WordDictionaryEnabled", false);
        // With the dictionary switched off no compiled list is returned at all.
        QVERIFY(!pipeline.resolveSettings(std::nullopt).wordDictionary);
    }

    // What a recording prepares is used when it is the current list, and never hides a change
    // made after the preparation began.
    void preparedDictionaryIsTheCurrentOne()
    {
        SettingsSandbox sandbox;
        SettingsService settings;
        settings.setWordDictionaryEntries({dictionaryEntry("てすと", "テスト")});
        ProcessingPipeline pipeline;
        // The change lands after prepare() began, so the output 試験 shows the prepared list did not
        // win over the newer one.
        pipeline.prepare();
        settings.setWordDictionaryEntries({dictionaryEntry("てすと", "試験")});
        QCOMPARE(QCoro::waitFor(pipeline.process("てすと", {}, std::nullopt)), "試験");

        pipeline.prepare();
        // The wait gives the preparation time to finish, as during a recording.
        QTest::qWait(100); // the recording
        const auto prepared = pipeline.resolveSettings(std::nullopt);
        // A second resolve returns the prepared list itself rather than compiling another.
        QCOMPARE(prepared.wordDictionary.get(), pipeline.resolveSettings(std::nullopt).wordDictionary.get());
        QCOMPARE(QCoro::waitFor(pipeline.process("てすと", {}, std::nullopt)), "試験");
        // nothing changed: the kept one stays, the worker compiled nothing new
        pipeline.prepare();
        // After a prepare with nothing changed, the pointer from before must still be the one
        // returned.
        QTest::qWait(100);
        QCOMPARE(pipeline.resolveSettings(std::nullopt).wordDictionary.get(), prepared.wordDictionary.get());
    }

    // A dictionary an earlier version kept in the settings file, in a settings folder that takes
    // no file: it cannot move to its own file, and it is applied all the same.
    void aDictionaryThatCannotMoveApplies()
    {
        SettingsSandbox sandbox;
        // A 256 KiB file system mounted at the settings folder; the test is skipped where one
        // cannot be made.
        SmallFileSystem disk(QFileInfo(sandbox.fileName()).path(), 256 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        SettingsService settings;
        // The entries are written under WordDictionary as an encoded JSON list, the form the
        // pipeline reads from the settings file.
        settings.setValue("WordDictionary", Json::encodeList(QList{dictionaryEntry("てすと", "テスト")},
                                                             [](const WordDictionaryEntry &e) { return e.toJson(); }));
        // Made read-only before the pipeline runs, so nothing can be written to a file of its own.
        QVERIFY(disk.setReadOnly(true));
        ProcessingPipeline pipeline;
        pipeline.prepare(); // as a recording does
        QTest::qWait(100);
        QCOMPARE(QCoro::waitFor(pipeline.process("これはてすと", {}, ProcessingMode::simple())), "これはテスト");
        // The key is still in the settings, so the dictionary was not moved, yet テスト was applied.
        QVERIFY(settings.contains("WordDictionary"));
    }

    void cleanUp_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // A line break followed by spaces and a full stop collapses to the bare break.
        QTest::newRow("break, space and mark collapse") << "上\n 。下" << "上\n下";
        QTest::newRow("break, tabs and spaces") << "上\n\t \t下" << "上\n下";
        // Only the mark goes: both breaks survive.
        QTest::newRow("two breaks and a mark") << "上\n\n。下" << "上\n\n下";
        QTest::newRow("marks after a break, repeated") << "上\n。、?!下" << "上\n下";
        // Without a line break before them, the space and mark stay.
        QTest::newRow("no line break: marks kept") << "上 。下" << "上 。下";
        QTest::newRow("ASCII loses trailing Japanese marks") << "Hello world。" << "Hello world";
        QTest::newRow("ASCII with several marks") << "Hello!。？" << "Hello!";
        // the marks' run ends where "$" matches: before a final line feed, which goes with them
        QTest::newRow("ASCII marks before a final line feed") << "Hello world。\n" << "Hello world";
        // Marks are stripped only when the text is all ASCII, so this one stays as is.
        QTest::newRow("Japanese marks before a final line feed") << "こんにちは。\n" << "こんにちは。\n";
        // One non-ASCII mark inside the text is enough to keep both.
        QTest::newRow("not all ASCII") << "Hello。world。" << "Hello。world。";
        QTest::newRow("Japanese") << "こんにちは。" << "こんにちは。";
        QTest::newRow("mark alone") << "。" << "。";
        // CR and LF are ASCII, so the text counts as all ASCII and loses its final mark.
        QTest::newRow("CRLF counts as ASCII") << "a\r\nb。" << "a\r\nb";
        // A full stop directly before a question or exclamation mark is dropped.
        QTest::newRow("stop before question") << "本当ですか。？" << "本当ですか？";
        QTest::newRow("stop before exclamation") << "すごい。！" << "すごい！";
    }
    void cleanUp()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // cleanUp is static, so no settings or pipeline object are needed here.
        QCOMPARE(ProcessingPipeline::cleanUp(in), out);
    }
};

QTEST_GUILESS_MAIN(ProcessingPipelineTest)
#include "tst_ProcessingPipeline.moc"
