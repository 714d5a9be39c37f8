/*
 * Checks the JSON form of the stored records (correction rules, processing modes, app mappings,
 * dictionary entries, launcher entries, custom instructions and voice commands) and the built-in
 * presets. A sample must either encode back to the same object or to a normalised one, or decoding
 * must throw Json::Error for a missing key, a wrong type or an unknown raw value. The helpers in
 * the anonymous namespace pick a codec by kind name, build samples by editing one key of a fixed
 * JSON text, and turn a Json::Error into false. The preset slots pin down every stored text, id
 * and default.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <functional>

#include "Models/AppModeMapping.h"
#include "Models/CorrectionRule.h"
#include "Models/CustomInstruction.h"
#include "Models/Json.h"
#include "Models/LaunchTargetType.h"
#include "Models/ProcessingMode.h"
#include "Models/Regex.h"
#include "Models/VoiceCommandSettings.h"
#include "Models/VoiceLauncherEntry.h"
#include "Models/WordDictionaryEntry.h"

namespace {
using Codec = std::function<QJsonObject(const QJsonObject &)>;

// T must provide a static fromJson taking a QJsonObject and a toJson returning one; any
// Json::Error from fromJson passes straight through to the caller.
template <typename T>
Codec codec()
{
    return [](const QJsonObject &o) { return T::fromJson(o).toJson(); };
}

// Decodes one stored element of the given record kind and encodes it again.
QJsonObject roundTrip(const QString &kind, const QJsonObject &o)
{
    // The table is built on first use. Its names must match the kind strings in the data rows: an
    // unknown kind gives an empty std::function, whose call throws std::bad_function_call, not
    // Json::Error, so decodes would not catch it.
    static const QHash<QString, Codec> codecs{
        {QStringLiteral("rule"), codec<CorrectionRule>()},
        {QStringLiteral("command"), codec<VoiceCommand>()},
        {QStringLiteral("voice"), codec<VoiceCommandSettings>()},
        {QStringLiteral("word"), codec<WordDictionaryEntry>()},
        {QStringLiteral("mode"), codec<ProcessingMode>()},
        {QStringLiteral("mapping"), codec<AppModeMapping>()},
        {QStringLiteral("instruction"), codec<CustomInstruction>()},
        {QStringLiteral("launcher"), codec<VoiceLauncherEntry>()},
    };
    return codecs.value(kind)(o);
}

QJsonObject object(const char *json)
{
    // Text that fails to parse gives a null document and an empty object, so every sample below
    // must be valid JSON.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// In the JSON text, "\\d" stands for "\d", so the stored pattern is (\d+)えん and the replacement
// uses the first group.
const char *const kRule =
    R"({"id":"r1","pattern":"(\\d+)えん","replacement":"$1円","useRegex":true,"ignoreCase":false,"isEnabled":true,"description":"数字"})";
// The sample mode has no modeSpecificRules key, and its id is an upper-case UUID, the form written
// on output.
const char *const kMode =
    R"({"id":"6F1C2B1E-0D53-4C4B-9A39-2E0C3A7D1B11","name":"Memo","description":"d","isPreset":false,"icon":"📝","autoPunctuation":true,"autoNewLine":false,"voiceCommandEnabled":true,"autoCorrection":false,"isLlmRequired":true,"useLlmFormatting":true,"llmType":"Custom","llmPrompt":"箇条書きに"})";
// The mapping's processingModeId is the id of the third built-in mode, Business, in the order
// builtInModes checks.
const char *const kMapping =
    R"({"id":"6F1C2B1E-0D53-4C4B-9A39-2E0C3A7D1B12","matchType":"ProcessName","processName":"org.gnome.gedit","windowTitlePattern":"","processingModeId":"00000000-0000-0000-0000-000000000010","isEnabled":true,"priority":100})";
const char *const kWord =
    R"({"id":"w1","display":"Tellwick","reading":"てるうぃっく","category":"製品","useAsPrompt":true,"isEnabled":false})";
const char *const kLauncher =
    R"({"id":"l1","keyword":"ブラウザ","targetPath":"https://example.org/","targetType":"URL","parameters":"","isEnabled":true,"description":"メモ"})";
const char *const kInstruction =
    R"({"id":"i1","name":"丁寧","prompt":"丁寧に","description":"","icon":"💡","isEnabled":true,"isPreset":false})";
const char *const kCommand =
    R"({"type":"Insert","triggerPhrases":["署名"],"insertText":"山田","isEnabled":true,"description":"署名"})";

// A stored element with one key replaced, or removed when the value is kRemove.
const QJsonValue kRemove(QJsonValue::Undefined);

// Each call parses the text again, so every sample is an independent object.
QJsonObject edited(const char *json, const char *key, const QJsonValue &value)
{
    QJsonObject o = object(json);
    if (value.isUndefined())
        o.remove(QLatin1String(key));
    else
        o.insert(QLatin1String(key), value);
    return o;
}

// Only Json::Error counts as a decode failure; any other exception propagates and fails the test.
template <typename Decode>
bool decodes(Decode decode, const QJsonObject &o)
{
    try {
        decode(o);
        return true;
    } catch (const Json::Error &) {
        return false;
    }
}

// Counts UTF-8 bytes, not QChars, so the lengths used with it are byte counts.
qsizetype utf8Length(const QString &s)
{
    return s.toUtf8().size();
}
} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT
private slots:
    void jsonRoundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QJsonObject>("written");
        // For these rows, the written form must equal the stored form exactly.
        const auto same = [](const char *kind, const char *row, const QJsonObject &o) {
            QTest::newRow(row) << QString::fromLatin1(kind) << o << o;
        };
        same("rule", "rule", object(kRule));
        // An optional key that is absent stays absent on output; it is not written as null or as
        // an empty string.
        same("rule", "rule without description keeps it out", edited(kRule, "description", kRemove));
        same("mode", "mode without rules keeps them out", object(kMode));
        // An empty rule list is kept as an empty array and is not merged with an absent one.
        same("mode", "mode with an empty rule list", edited(kMode, "modeSpecificRules", QJsonArray()));
        same("mode", "mode with its own rules",
             edited(kMode, "modeSpecificRules", QJsonArray{edited(kRule, "description", kRemove)}));
        same("mapping", "mapping", object(kMapping));
        same("word", "dictionary entry", object(kWord));
        same("launcher", "launcher entry", object(kLauncher));
        same("instruction", "instruction", object(kInstruction));
        same("command", "insert command", object(kCommand));
        same("command", "command without insertText keeps it out", edited(kCommand, "insertText", kRemove));
        same("voice", "voice command settings", VoiceCommandSettings().toJson());
        // UUIDs are accepted in lower case and always written in upper case.
        QTest::newRow("lower-case UUIDs are written upper-case")
            << "mapping" << edited(kMapping, "processingModeId", "6f1c2b1e-0d53-4c4b-9a39-2e0c3a7d1b13")
            << edited(kMapping, "processingModeId", "6F1C2B1E-0D53-4C4B-9A39-2E0C3A7D1B13");
        // A null description decodes like a missing one, so the written form drops the key.
        QTest::newRow("null description reads as absent")
            << "rule" << edited(kRule, "description", QJsonValue::Null) << edited(kRule, "description", kRemove);
    }
    void jsonRoundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, stored);
        QFETCH(QJsonObject, written);
        QCOMPARE(roundTrip(kind, stored), written);
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("stored");
        // Each row breaks exactly one thing in an otherwise good sample.
        QTest::newRow("rule without ignoreCase") << "rule" << edited(kRule, "ignoreCase", kRemove);
        QTest::newRow("rule switch as a number") << "rule" << edited(kRule, "isEnabled", 1);
        QTest::newRow("mode without llmPrompt") << "mode" << edited(kMode, "llmPrompt", kRemove);
        // Raw values of enumerations are case-sensitive in every record.
        QTest::newRow("mode llmType in lower case") << "mode" << edited(kMode, "llmType", "grammarFix");
        QTest::newRow("mode id not a UUID") << "mode" << edited(kMode, "id", "mode-1");
        // One bad rule inside a mode makes the whole mode fail.
        QTest::newRow("mode with a broken own rule")
            << "mode" << edited(kMode, "modeSpecificRules", QJsonArray{edited(kRule, "pattern", kRemove)});
        QTest::newRow("mapping matchType in lower case") << "mapping" << edited(kMapping, "matchType", "processName");
        // The last group here has 11 digits instead of 12, so the text is not a UUID.
        QTest::newRow("mapping mode id not a UUID")
            << "mapping" << edited(kMapping, "processingModeId", "00000000-0000-0000-0000-00000000001");
        // priority must be a whole number; 1.5 is rejected rather than rounded.
        QTest::newRow("mapping fractional priority") << "mapping" << edited(kMapping, "priority", 1.5);
        QTest::newRow("word without category") << "word" << edited(kWord, "category", kRemove);
        QTest::newRow("launcher without parameters") << "launcher" << edited(kLauncher, "parameters", kRemove);
        // targetType takes the raw value "Application", not the display name "App" (see
        // launchTargetTypes).
        QTest::newRow("launcher type by its display name") << "launcher" << edited(kLauncher, "targetType", "App");
        QTest::newRow("instruction without description") << "instruction" << edited(kInstruction, "description", kRemove);
        QTest::newRow("command type unknown") << "command" << edited(kCommand, "type", "newLine");
        QTest::newRow("trigger phrase not a string")
            << "command" << edited(kCommand, "triggerPhrases", QJsonArray{1});
        // Voice settings start from the default encoding, so each row differs from a valid record
        // by exactly one key.
        QJsonObject voice = VoiceCommandSettings().toJson();
        voice.insert(QStringLiteral("detectionMode"), QStringLiteral("Pause"));
        QTest::newRow("voice settings with an unknown detection mode") << "voice" << voice;
        voice = VoiceCommandSettings().toJson();
        voice.remove(QStringLiteral("confidenceThreshold"));
        QTest::newRow("voice settings without confidenceThreshold") << "voice" << voice;
    }
    void decodeFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, stored);
        // Either step can fail. Decoding throws Json::Error here, and decodes turns it into false.
        QVERIFY(!decodes([&](const QJsonObject &o) { return roundTrip(kind, o); }, stored));
    }

    void oneBadElementFailsTheWholeList()
    {
        // decodeList takes the encoded bytes and a decoder for each element, and returns a value
        // that is empty on failure.
        const QJsonArray good{object(kWord), object(kWord)};
        const auto bytes = [](QJsonArray a) { return QJsonDocument(a).toJson(); };
        QCOMPARE(Json::decodeList<WordDictionaryEntry>(bytes(good), WordDictionaryEntry::fromJson)->size(), 2);
        QJsonArray bad = good;
        bad.append(edited(kWord, "category", kRemove));
        // A single undecodable element gives no list at all, not the two good elements.
        QVERIFY(!Json::decodeList<WordDictionaryEntry>(bytes(bad), WordDictionaryEntry::fromJson));
    }

    // Copies of a dictionary entry share their texts; a change to one (the window editing the
    // stored list's entry) must leave every other copy as it was.
    void dictionaryEntryCopiesStayApart()
    {
        const WordDictionaryEntry stored = WordDictionaryEntry::fromJson(object(kWord));
        QList<WordDictionaryEntry> list{stored};
        const QList<WordDictionaryEntry> before = list;
        // changed is a copy of list[0]. Its setters, and the setEnabled on list[0] itself, must
        // leave stored and before unchanged, since both still read isEnabled false.
        WordDictionaryEntry changed = list[0];
        changed.setId(QStringLiteral("w2"));
        changed.setDisplay(QStringLiteral("X"));
        changed.setReading(QStringLiteral("x"));
        changed.setCategory(QStringLiteral("c"));
        changed.setUseAsPrompt(false);
        changed.setEnabled(true);
        list[0].setEnabled(true);
        QCOMPARE(stored.toJson(), object(kWord));
        QCOMPARE(before.at(0).toJson(), object(kWord));
        QCOMPARE(changed.toJson(),
                 object(R"({"id":"w2","display":"X","reading":"x","category":"c","useAsPrompt":false,"isEnabled":true})"));
        QVERIFY(list.at(0).isEnabled());
        // each new entry still has an id of its own
        QVERIFY(WordDictionaryEntry().id() != WordDictionaryEntry().id());
    }

    void correctionPresets()
    {
        // Every stored text of the four presets, in order: pattern, replacement, description.
        struct Row
        {
            const char *pattern, *replacement, *description;
        };
        struct Expect
        {
            // The preset is held by reference to the object the accessor returns.
            const CorrectionRule::Preset &preset;
            const char *name;
            bool useRegex, ignoreCase;
            QList<Row> rows;
        };
        const char *tech = "AI・技術用語", *numbers = "数字・日付", *filler = "フィラー削除";
        // The four presets with every rule in their stored order, and whether each preset's rules
        // are regular expressions and ignore case.
        const Expect expected[] = {
            {CorrectionRule::techTermsPreset(), tech, false, true,
             {{"ウィスパー", "Whisper", tech}, {"チャットGPT", "ChatGPT", tech},
              {"チャットジーピーティー", "ChatGPT", tech}, {"オープンエーアイ", "OpenAI", tech},
              {"クロード", "Claude", tech}, {"ジェミニ", "Gemini", tech}, {"パイソン", "Python", tech},
              {"ジャバスクリプト", "JavaScript", tech}, {"タイプスクリプト", "TypeScript", tech},
              {"スウィフト", "Swift", tech}, {"リアクト", "React", tech}, {"ギットハブ", "GitHub", tech},
              {"ギット", "Git", tech}, {"エーピーアイ", "API", tech}, {"エーアイ", "AI", tech}}},
            {CorrectionRule::numbersDatesPreset(), numbers, true, false,
             {{"(\\d{4})ねん", "$1年", numbers}, {"(\\d{1,2})がつ", "$1月", numbers},
              {"(\\d{1,2})にち", "$1日", numbers}, {"(\\d{1,2})じ", "$1時", numbers},
              {"(\\d{1,2})ふん", "$1分", numbers}, {"(\\d{1,2})びょう", "$1秒", numbers},
              {"(\\d+)えん", "$1円", numbers}, {"(\\d+)パーセント", "$1%", numbers}}},
            {CorrectionRule::commonErrorsPreset(), "一般的な誤り", false, true,
             {{"ですです", "です", "一般的な誤り"},
              {"ますます", "ます", "一般的な誤り: 重複述語"},
              {"私私", "私", "一般的な誤り: 重複語"},
              {"よろしくお願い致します", "よろしくお願いいたします", "一般的な誤り: ひらがな表記"},
              {"有難うございます", "ありがとうございます", "一般的な誤り: ひらがな表記"},
              {"致します", "いたします", "一般的な誤り: 補助動詞ひらがな"},
              {"下さい", "ください", "一般的な誤り: 補助動詞ひらがな"},
              {"頂き", "いただき", "一般的な誤り: 補助動詞ひらがな"}}},
            {CorrectionRule::fillerRemovalPreset(), filler, true, false,
             {{"^えーと[、]?", "", filler}, {"[、]?えーと[、]?", "、", filler},
              {"^あのー?[、]?", "", filler}, {"[、]?あのー?[、]?", "、", filler},
              {"^えー[、]?", "", filler}, {"[、]?えー[、]?", "、", filler},
              {"^あー[、]?", "", filler}, {"[、]?あー[、]?", "、", filler},
              {"^まあ[、]?", "", filler}, {"[、]?まあ[、]?", "、", filler},
              {"^うーん[、]?", "", filler}, {"[、]?うーん[、]?", "、", filler}}},
        };
        // The ids are collected across all presets: 15 + 8 + 8 + 12 = 43 distinct ids means that
        // no two rules, in any preset, share one.
        QSet<QString> ids;
        for (const auto &e : expected) {
            QCOMPARE(e.preset.name, QString::fromUtf8(e.name));
            QCOMPARE(e.preset.rules.size(), e.rows.size());
            for (int i = 0; i < e.rows.size(); ++i) {
                const auto &rule = e.preset.rules.at(i);
                QCOMPARE(rule.pattern, QString::fromUtf8(e.rows[i].pattern));
                QCOMPARE(rule.replacement, QString::fromUtf8(e.rows[i].replacement));
                QCOMPARE(rule.description, std::optional(QString::fromUtf8(e.rows[i].description)));
                QCOMPARE(rule.useRegex, e.useRegex);
                QCOMPARE(rule.ignoreCase, e.ignoreCase);
                QVERIFY(rule.isEnabled);
                QVERIFY(TextTools::parseUuid(rule.id));
                ids.insert(rule.id);
                // Only the regex presets have to compile; the literal patterns are not checked
                // with Regex.
                if (rule.useRegex)
                    QVERIFY2(Regex::make(rule.pattern).isValid(), qPrintable(rule.pattern));
            }
        }
        QCOMPARE(ids.size(), 15 + 8 + 8 + 12);
        // built once per run: the same ids on every use
        QCOMPARE(CorrectionRule::techTermsPreset().rules.first().id,
                 expected[0].preset.rules.first().id);
    }

    void regexPresetsRewriteText_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // "えーと、今日は": the "^えーと[、]?" rule removes "えーと、" first. Inside a sentence, "、えーと、" becomes
        // a single "、". Because the えーと rules run before the えー rules, えー never eats the start of
        // えーと and leaves a stray "と".
        QTest::newRow("filler at the start") << "えーと、今日は" << "今日は";
        QTest::newRow("filler inside") << "今日は、えーと、晴れ" << "今日は、晴れ";
        QTest::newRow("long あのー") << "あのー、それで" << "それで";
        // Each unit rule replaces one group of digits plus its reading: "2024ねん" becomes "2024年"
        // and "15にち" becomes "15日".
        QTest::newRow("date") << "2024ねん3がつ15にち" << "2024年3月15日";
        QTest::newRow("percent and yen") << "50パーセント、300えん" << "50%、300円";
    }
    void regexPresetsRewriteText()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QString text = in;
        // The filler rules run before the number rules, each preset in its stored order, and every
        // rule replaces all of its matches before the next rule runs.
        for (const auto *preset : {&CorrectionRule::fillerRemovalPreset(), &CorrectionRule::numbersDatesPreset()})
            for (const auto &rule : preset->rules)
                text = Regex::replaceAll(text, Regex::make(rule.pattern), rule.replacement);
        QCOMPARE(text, out);
    }

    void builtInModes()
    {
        const auto modes = ProcessingMode::presets();
        QStringList ids, names;
        for (const auto &m : modes) {
            ids << m.id;
            names << m.name;
            QVERIFY(m.isPreset);
            // No built-in mode has its own rule list or a custom prompt. isLlmRequired equals
            // useLlmFormatting, and both are true exactly when llmType is not none.
            QVERIFY(!m.modeSpecificRules);
            QVERIFY(m.llmPrompt.isEmpty());
            QCOMPARE(m.isLlmRequired, m.useLlmFormatting);
            QCOMPARE(m.llmType == LlmProcessingType::none, !m.useLlmFormatting);
            // a built-in mode survives the stored form unchanged
            QCOMPARE(ProcessingMode::fromJson(m.toJson()).toJson(), m.toJson());
        }
        // The ids are fixed, and app mappings refer to them (kMapping uses the one ending in 010).
        QCOMPARE(ids, (QStringList{"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002",
                                   "00000000-0000-0000-0000-000000000010", "00000000-0000-0000-0000-000000000011",
                                   "00000000-0000-0000-0000-000000000012", "00000000-0000-0000-0000-000000000013",
                                   "00000000-0000-0000-0000-000000000014"}));
        QCOMPARE(names, (QStringList{"Smart", "Simple", "Business", "Casual", "Summary",
                                    QString::fromUtf8("Translation (JP→EN)"), "Grammar Fix"}));
        QCOMPARE(ProcessingMode::grammarFix().icon, QString::fromUtf8("\u2714\uFE0F"));
        QCOMPARE(ProcessingMode::business().llmType, LlmProcessingType::businessEmail);
        QVERIFY(ProcessingMode::smart().autoNewLine && !ProcessingMode::casual().autoNewLine);
        // a new mode gets a fresh upper-case UUID and the memo icon
        const ProcessingMode fresh;
        QCOMPARE(fresh.id, fresh.id.toUpper());
        QVERIFY(TextTools::parseUuid(fresh.id));
        QCOMPARE(fresh.icon, QString::fromUtf8("📝"));
    }

    void mappingDisplayText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("process") << int(AppMatchType::processName) << "Slack" << "org.gnome.gedit";
        QTest::newRow("title") << int(AppMatchType::windowTitle) << "Slack" << "Slack";
        QTest::newRow("both") << int(AppMatchType::processAndTitle) << "Slack" << "org.gnome.gedit (Slack)";
        // For processAndTitle the form is "process (pattern)", and the parentheses stay even when
        // the pattern is empty.
        QTest::newRow("both, empty pattern") << int(AppMatchType::processAndTitle) << "" << "org.gnome.gedit ()";
    }
    void mappingDisplayText()
    {
        QFETCH(int, type);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        AppModeMapping m;
        m.matchType = AppMatchType::Value(type);
        m.processName = QStringLiteral("org.gnome.gedit");
        m.windowTitlePattern = pattern;
        QCOMPARE(m.displayText(), text);
    }

    void customInstructionPresets()
    {
        const auto presets = CustomInstruction::presets();
        QCOMPARE(presets.size(), 4);
        // The four presets in this order, with fixed ids instead of UUIDs.
        const QStringList ids{"preset_translate", "preset_business", "preset_summary", "preset_grammar"};
        // the UTF-8 lengths of the four fixed prompts, a checksum of their exact texts
        const qsizetype lengths[] = {251, 276, 273, 330};
        for (int i = 0; i < 4; ++i) {
            const auto &p = presets.at(i);
            QCOMPARE(p.id, ids.at(i));
            QCOMPARE(utf8Length(p.prompt), lengths[i]);
            QVERIFY(!p.prompt.endsWith(QLatin1Char('\n')));
            // Every preset prompt has an empty second line, so its first line stands apart from
            // the rest.
            QCOMPARE(p.prompt.split(QLatin1Char('\n')).at(1), QString());
            const QJsonObject json = p.toJson();
            // Seven keys, and a preset is always written as enabled and as a preset.
            QCOMPARE(json.size(), 7);
            QCOMPARE(json.value("isEnabled"), QJsonValue(true));
            QCOMPARE(json.value("isPreset"), QJsonValue(true));
        }
        QCOMPARE(presets.first().description, presets.first().name);
        QCOMPARE(presets.at(3).icon, QString::fromUtf8("\u2714\uFE0F"));
        // The shortcut name is "customInstruction_" followed by the id.
        QCOMPARE(presets.first().shortcutName(), QStringLiteral("customInstruction_preset_translate"));
        const CustomInstruction fresh;
        QVERIFY(TextTools::parseUuid(fresh.id));
        QCOMPARE(fresh.id, fresh.id.toUpper());
        QCOMPARE(fresh.icon, QString::fromUtf8("💡"));
        QVERIFY(fresh.isEnabled && !fresh.isPreset);
    }

    void defaultVoiceCommands()
    {
        // The defaults: voice commands off, pause detection, and thresholds of 0.3 s before, 0.2 s
        // after and 0.5 confidence.
        const VoiceCommandSettings s;
        QVERIFY(!s.isEnabled);
        QCOMPARE(s.detectionMode, VoiceCommandDetectionMode::pauseDetection);
        QCOMPARE(s.pauseThresholdBefore, 0.3);
        QCOMPARE(s.pauseThresholdAfter, 0.2);
        QCOMPARE(s.confidenceThreshold, 0.5);
        // Every command with every trigger phrase in order, and its description.
        struct Expect
        {
            VoiceCommandType type;
            bool enabled;
            QStringList phrases;
            const char *description;
        };
        // Only newLine, paragraph and delete are enabled by default. The phrase lists also hold
        // likely mis-hearings of each word, such as 開業 or 海洋 for 改行.
        const Expect expected[] = {
            {VoiceCommandType::newLine, true, {"改行", "かいぎょう", "開業", "海洋", "カイギョウ", "エンター", "Enter"},
             "改行を挿入"},
            {VoiceCommandType::paragraph, true, {"段落", "だんらく", "新しい段落", "暖楽", "ダンラク"},
             "新しい段落（2回改行）"},
            {VoiceCommandType::period, false, {"句点", "ピリオド", "ぴりおど"}, "句点（。）を挿入"},
            {VoiceCommandType::comma, false, {"読点", "コンマ", "カンマ", "こんま", "かんま"}, "読点（、）を挿入"},
            {VoiceCommandType::question, false,
             {"疑問符", "ぎもんふ", "ギモンフ", "疑問フ", "ギモン符", "はてな", "ハテナ", "クエスチョン"},
             "疑問符（？）を挿入"},
            {VoiceCommandType::exclamation, false,
             {"感嘆符", "かんたんふ", "カンタンフ", "簡単符", "簡単風", "簡単フ", "カンタン符", "びっくり", "ビックリ",
              "エクスクラメーション"},
             "感嘆符（！）を挿入"},
            {VoiceCommandType::delete_, true, {"削除", "さくじょ", "サクジョ", "取り消し", "とりけし", "デリート"},
             "直前の単語を削除"},
        };
        QCOMPARE(s.commands.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const auto &c = s.commands.at(i);
            QCOMPARE(c.type, expected[i].type);
            QCOMPARE(c.isEnabled, expected[i].enabled);
            QCOMPARE(c.triggerPhrases, expected[i].phrases);
            QCOMPARE(c.description, QString::fromUtf8(expected[i].description));
            // No default command carries insertText.
            QVERIFY(!c.insertText);
        }
        // The enum member has a trailing underscore, but its raw value is plain "Delete".
        QCOMPARE(s.commands.last().type.rawValue(), QStringLiteral("Delete"));
    }

    void launchTargetTypes()
    {
        QStringList raw, shown;
        // The raw value (stored) and the display name (shown) differ for Application and Document.
        for (const auto t : LaunchTargetType::allCases()) {
            raw << t.rawValue();
            shown << t.displayName();
            QCOMPARE(LaunchTargetType::fromRawValue(t.rawValue()), t);
        }
        QCOMPARE(raw, (QStringList{"Application", "URL", "Folder", "Document"}));
        QCOMPARE(shown, (QStringList{"App", "URL", "Folder", "File"}));
        // fromRawValue is case-sensitive: "url" is not "URL".
        QVERIFY(!LaunchTargetType::fromRawValue(QStringLiteral("url")));
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_Records.moc"
