/*
 * Converts processing modes to and from JSON and builds the seven built-in modes. Each built-in
 * accessor holds a function-local static made once by builtIn, so its translated name and
 * description are fixed by the locale in force at its first call. fromJson treats every field as
 * required except modeSpecificRules, which stays absent when the key is missing.
 */
#include "ProcessingMode.h"

#include "Json.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {
// The four pipeline switches in field order, then usesLlm, which sets both isLlmRequired and
// useLlmFormatting.
struct Switches
{
    bool autoPunctuation, autoNewLine, voiceCommandEnabled, autoCorrection, usesLlm;
};

// Built-ins are marked as presets and take their id from fixed text, so each built-in mode has the
// same id on every run.
ProcessingMode builtIn(const char *id, const char *name, const char *description, const char *icon,
                       Switches s, LlmProcessingType llmType)
{
    // Starts from a default mode. Its generated id is replaced just below, and its
    // modeSpecificRules stay absent, so built-ins use the global correction rules.
    ProcessingMode m;
    m.id = QString::fromLatin1(id);
    // Translated under the "ProcessingMode" context, which matches the QT_TRANSLATE_NOOP marks at
    // the call sites.
    m.name = QCoreApplication::translate("ProcessingMode", name);
    m.description = QCoreApplication::translate("ProcessingMode", description);
    m.isPreset = true;
    m.icon = QString::fromUtf8(icon);
    m.autoPunctuation = s.autoPunctuation;
    m.autoNewLine = s.autoNewLine;
    m.voiceCommandEnabled = s.voiceCommandEnabled;
    m.autoCorrection = s.autoCorrection;
    m.isLlmRequired = s.usesLlm;
    m.useLlmFormatting = s.usesLlm;
    m.llmType = llmType;
    return m;
}
} // namespace

QJsonObject ProcessingMode::toJson() const
{
    // llmType is written as its raw string, the same text LlmProcessingType::toJson produces;
    // every key in this list is written each time.
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("isPreset"), isPreset},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("autoPunctuation"), autoPunctuation},
        {QStringLiteral("autoNewLine"), autoNewLine},
        {QStringLiteral("voiceCommandEnabled"), voiceCommandEnabled},
        {QStringLiteral("autoCorrection"), autoCorrection},
        {QStringLiteral("isLlmRequired"), isLlmRequired},
        {QStringLiteral("useLlmFormatting"), useLlmFormatting},
        {QStringLiteral("llmType"), llmType.rawValue()},
        {QStringLiteral("llmPrompt"), llmPrompt},
    };
    // An engaged but empty list is still written, as [], so "absent" and "empty" stay distinct
    // through a save and a load.
    if (modeSpecificRules) {
        QJsonArray rules;
        for (const auto &rule : *modeSpecificRules)
            rules.append(rule.toJson());
        o.insert(QStringLiteral("modeSpecificRules"), rules);
    }
    return o;
}

ProcessingMode ProcessingMode::fromJson(const QJsonObject &o)
{
    ProcessingMode m;
    // A missing key makes one of these reads throw Json::Error partway through, so no half-read
    // mode is ever returned.
    m.id = Json::uuid(o, "id");
    m.name = Json::string(o, "name");
    m.description = Json::string(o, "description");
    m.isPreset = Json::boolean(o, "isPreset");
    m.icon = Json::string(o, "icon");
    m.autoPunctuation = Json::boolean(o, "autoPunctuation");
    m.autoNewLine = Json::boolean(o, "autoNewLine");
    m.voiceCommandEnabled = Json::boolean(o, "voiceCommandEnabled");
    m.autoCorrection = Json::boolean(o, "autoCorrection");
    // emplace runs even for an empty array, so [] loads as an empty list rather than as absent.
    // Each element goes through Json::asObject and then CorrectionRule::fromJson.
    if (const auto rules = Json::optionalArray(o, "modeSpecificRules")) {
        m.modeSpecificRules.emplace();
        for (const auto &v : *rules)
            m.modeSpecificRules->append(CorrectionRule::fromJson(Json::asObject(v)));
    }
    m.isLlmRequired = Json::boolean(o, "isLlmRequired");
    m.useLlmFormatting = Json::boolean(o, "useLlmFormatting");
    // Read back from its raw string, the form that toJson wrote with rawValue.
    m.llmType = Json::rawValue<LlmProcessingType>(o, "llmType");
    m.llmPrompt = Json::string(o, "llmPrompt");
    return m;
}

const ProcessingMode &ProcessingMode::smart()
{
    // Smart turns on all four switches and leaves the language model off.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000001",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Smart"),
                                            QT_TRANSLATE_NOOP("ProcessingMode",
                                                              "Auto-format with punctuation and line breaks"),
                                            "\u2728", {true, true, true, true, false},
                                            LlmProcessingType::none);
    return m;
}

const ProcessingMode &ProcessingMode::simple()
{
    // Simple has every switch and the language model off.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000002",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Simple"),
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Output recognized text as-is"),
                                            "\U0001F4CB", {false, false, false, false, false},
                                            LlmProcessingType::none);
    return m;
}

const ProcessingMode &ProcessingMode::business()
{
    // Business turns on all four switches and the language model, using the business-email
    // instruction.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000010",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Business"),
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Format as polite, formal text"),
                                            "\U0001F4BC", {true, true, true, true, true},
                                            LlmProcessingType::businessEmail);
    return m;
}

const ProcessingMode &ProcessingMode::casual()
{
    // Casual turns on everything except automatic new lines.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000011",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Casual"),
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Format as friendly text"),
                                            "\U0001F4AC", {true, false, true, true, true},
                                            LlmProcessingType::casual);
    return m;
}

const ProcessingMode &ProcessingMode::summary()
{
    // Summary leaves only punctuation on before the model step.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000012",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Summary"),
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Summarize text concisely"),
                                            "\U0001F4DD", {true, false, false, false, true},
                                            LlmProcessingType::summary);
    return m;
}

const ProcessingMode &ProcessingMode::translation()
{
    // Translation turns every switch off and leaves the text entirely to the model.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000013",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Translation (JP→EN)"),
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Translate Japanese to English"),
                                            "\U0001F310", {false, false, false, false, true},
                                            LlmProcessingType::translation);
    return m;
}

const ProcessingMode &ProcessingMode::grammarFix()
{
    // Grammar Fix uses the same switches as casual, with the grammar-fix instruction.
    static const ProcessingMode m = builtIn("00000000-0000-0000-0000-000000000014",
                                            QT_TRANSLATE_NOOP("ProcessingMode", "Grammar Fix"),
                                            QT_TRANSLATE_NOOP("ProcessingMode",
                                                              "Auto-correct misrecognition and grammar"),
                                            "\u2714\uFE0F", {true, false, true, true, true},
                                            LlmProcessingType::grammarFix);
    return m;
}

QList<ProcessingMode> ProcessingMode::presets()
{
    return {smart(), simple(), business(), casual(), summary(), translation(), grammarFix()};
}
