#include "ProcessingPipeline.h"

#include <QRegularExpression>

#include "Models/Log.h"
#include "Models/Regex.h"
#include "Models/TextTools.h"

namespace {
long long chars(const QString &text)
{
    return static_cast<long long>(TextTools::characterCount(text));
}

const char *flag(bool on)
{
    return on ? "true" : "false";
}

CorrectionRule dictionaryRule(const QString &pattern, const QString &replacement, bool useRegex,
                              const QString &description)
{
    CorrectionRule rule;
    rule.pattern = pattern;
    rule.replacement = replacement;
    rule.useRegex = useRegex;
    rule.ignoreCase = true;
    rule.isEnabled = true;
    rule.description = description;
    return rule;
}

QList<CorrectionRule> dictionaryRules(const QList<WordDictionaryEntry> &entries)
{
    QList<CorrectionRule> rules;
    for (const WordDictionaryEntry &entry : entries) {
        if (!entry.isEnabled || entry.reading.isEmpty() || entry.display.isEmpty())
            continue;
        // The reading with sentence marks at the very end of the text: the marks go too. The
        // display is the user's text, not a template: "$1" or "\" in it stay as written.
        rules.append(dictionaryRule(QRegularExpression::escape(entry.reading) + QStringLiteral("[。、.？?]+$"),
                                    Regex::escapedTemplate(entry.display), true,
                                    QStringLiteral("辞書(末尾句読点): ") + entry.display));
        rules.append(dictionaryRule(entry.reading, entry.display, false, QStringLiteral("辞書: ") + entry.display));
    }
    return rules;
}
} // namespace

ProcessingPipeline::PipelineSettings ProcessingPipeline::resolveSettings(const std::optional<ProcessingMode> &mode) const
{
    PipelineSettings s;
    if (mode && m_settingsService.appModeEnabled()) {
        s.enableVoiceCommand = mode->voiceCommandEnabled;
        s.enableAutoCorrection = mode->autoCorrection;
        s.enableAutoPunctuation = mode->autoPunctuation;
        s.enableAutoNewLine = mode->autoNewLine;
        s.enableLlmFormatting = mode->useLlmFormatting;
        s.llmType = mode->llmType;
        s.llmPrompt = mode->llmPrompt;
        s.modeSpecificRules = mode->modeSpecificRules;
    } else {
        s.enableVoiceCommand = m_settingsService.boolValue(QStringLiteral("VoiceCommandEnabled"));
        s.enableAutoCorrection = m_settingsService.boolValue(QStringLiteral("AutoCorrection"));
        s.enableAutoNewLine = m_settingsService.boolValue(QStringLiteral("AutoNewLine"));
        s.enableAutoPunctuation = m_settingsService.autoPunctuation();
    }
    s.correctionRules = m_settingsService.correctionRules();
    if (m_settingsService.wordDictionaryEnabled())
        s.wordDictionaryRules = dictionaryRules(m_settingsService.wordDictionaryEntries());
    return s;
}

QCoro::Task<QString> ProcessingPipeline::process(QString text, QList<SegmentData> segments,
                                                 std::optional<ProcessingMode> mode)
{
    auto processing = processReporting(text, segments, mode);
    co_return (co_await processing).text;
}

QCoro::Task<ProcessingPipeline::Outcome> ProcessingPipeline::processReporting(QString text, QList<SegmentData> segments,
                                                                              std::optional<ProcessingMode> mode)
{
    Outcome outcome;
    if (text.isEmpty())
        co_return outcome;
    const PipelineSettings s = resolveSettings(mode);
    qCInfo(lcPipeline, "パイプライン開始: %lld文字, voiceCmd=%s, correction=%s, punctuation=%s, newLine=%s, llm=%s",
           chars(text), flag(s.enableVoiceCommand), flag(s.enableAutoCorrection), flag(s.enableAutoPunctuation),
           flag(s.enableAutoNewLine), flag(s.enableLlmFormatting));

    if (s.enableVoiceCommand) {
        // The stored record's own switch is not consulted: the stage switch decides.
        VoiceCommandSettings commands = m_settingsService.voiceCommandSettings();
        commands.isEnabled = true;
        m_voiceCommandService.setSettings(commands);
        text = m_voiceCommandService.process(text, segments);
        qCDebug(lcPipeline, "Stage1(音声コマンド)完了: %lld文字", chars(text));
    }
    if (!s.wordDictionaryRules.isEmpty()) {
        text = m_correctionService.apply(text, s.wordDictionaryRules);
        qCDebug(lcPipeline, "Stage2a(単語辞書)完了: %lld文字, ルール数=%lld", chars(text),
                static_cast<long long>(s.wordDictionaryRules.size()));
    }
    if (s.enableAutoCorrection) {
        const QList<CorrectionRule> &rules = s.modeSpecificRules && !s.modeSpecificRules->isEmpty()
            ? *s.modeSpecificRules
            : s.correctionRules;
        text = m_correctionService.apply(text, rules);
        qCDebug(lcPipeline, "Stage2(自動修正)完了: %lld文字, ルール数=%lld", chars(text),
                static_cast<long long>(rules.size()));
    }
    if (s.enableAutoPunctuation) {
        const long long before = chars(text);
        text = m_punctuationService.addPunctuation(text, s.enableAutoNewLine);
        qCInfo(lcPipeline, "Stage3(句読点)完了: %lld文字→%lld文字", before, chars(text));
    }
    if (s.enableLlmFormatting && s.llmType != LlmProcessingType::none) {
        auto formatting = m_llmService.formatOutcome(text, s.llmType, s.llmPrompt);
        const LlmService::FormatOutcome formatted = co_await formatting;
        if (formatted.text) {
            text = *formatted.text;
            qCDebug(lcPipeline, "Stage4(LLM)完了: %lld文字", chars(text));
        }
        outcome.formattingFailure = formatted.failure;
    }
    outcome.text = cleanUp(text);
    qCInfo(lcPipeline, "パイプライン完了: %lld文字", chars(outcome.text));
    co_return outcome;
}

QString ProcessingPipeline::cleanUp(QString text)
{
    if (text.contains(u'\n')) {
        while (text.contains(QStringLiteral("\n ")) || text.contains(QStringLiteral("\n\t"))) {
            text.replace(QStringLiteral("\n "), QStringLiteral("\n"));
            text.replace(QStringLiteral("\n\t"), QStringLiteral("\n"));
        }
        // A mark right after a line break belongs to no sentence.
        bool changed = true;
        while (changed) {
            changed = false;
            for (const char16_t mark : {u'。', u'、', u'？', u'！', u'.', u',', u'?', u'!'}) {
                const QString pair = QStringLiteral("\n") + QChar(mark);
                if (text.contains(pair)) {
                    text.replace(pair, QStringLiteral("\n"));
                    changed = true;
                }
            }
        }
    }
    text = stripTrailingMarksForAscii(text);
    text.replace(QStringLiteral("。？"), QStringLiteral("？"));
    text.replace(QStringLiteral("。！"), QStringLiteral("！"));
    return text;
}

QString ProcessingPipeline::stripTrailingMarksForAscii(const QString &text)
{
    static const QRegularExpression trailingMarks = Regex::make(QStringLiteral("[。、？！]+$"));
    const QRegularExpressionMatch match = trailingMarks.match(text);
    if (!match.hasMatch())
        return text;
    const QString prefix = text.left(match.capturedStart());
    if (prefix.isEmpty())
        return text;
    for (const QChar c : prefix) {
        if (c.unicode() >= 0x80)
            return text;
    }
    return prefix;
}
