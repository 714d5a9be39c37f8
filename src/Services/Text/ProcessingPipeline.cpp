#include "ProcessingPipeline.h"

#include "Models/Log.h"
#include "Models/Regex.h"
#include "Models/TextTools.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {
long long chars(const QString &text)
{
    return static_cast<long long>(TextTools::characterCount(text));
}

const char *flag(bool on)
{
    return on ? "true" : "false";
}

const QString kCorrectionRules = QStringLiteral("CorrectionRules");
constexpr std::size_t keptModeLists = 8;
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
        if (mode->modeSpecificRules)
            s.modeSpecificRules = compiledModeRules(*mode->modeSpecificRules);
    } else {
        s.enableVoiceCommand = m_settingsService.boolValue(QStringLiteral("VoiceCommandEnabled"));
        s.enableAutoCorrection = m_settingsService.boolValue(QStringLiteral("AutoCorrection"));
        s.enableAutoNewLine = m_settingsService.boolValue(QStringLiteral("AutoNewLine"));
        s.enableAutoPunctuation = m_settingsService.autoPunctuation();
    }
    // The stored value is read first: should it change between the two reads, the next
    // dictation sees a value other than the one kept and compiles again.
    const QVariant storedRules = m_settingsService.value(kCorrectionRules);
    if (!m_globalRules.rules || storedRules != m_globalRules.stored)
        m_globalRules = {storedRules, std::make_shared<const CompiledRules>(m_settingsService.correctionRules())};
    s.correctionRules = m_globalRules.rules;
    if (m_settingsService.wordDictionaryEnabled()) {
        if (m_preparing.isValid()) {
            // compiled from the list of its start, never older than the one kept; a large old
            // one is freed on the worker, not in the dictation's text step
            StoredDictionary old = std::exchange(m_dictionary, m_preparing.result());
            m_preparing = {};
            if (old.matcher != m_dictionary.matcher)
                QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old = {}; });
        }
        // the same object for as long as the list is unchanged
        WordDictionaryStore::Entries words = m_settingsService.wordDictionary();
        if (!m_dictionary.matcher || words != m_dictionary.stored)
            m_dictionary = {words, std::make_shared<const DictionaryMatcher>(*words)};
        s.wordDictionary = m_dictionary.matcher;
    }
    return s;
}

void ProcessingPipeline::prepare()
{
    if ((m_preparing.isValid() && !m_preparing.isFinished()) || !m_settingsService.wordDictionaryEnabled())
        return;
    // The file is named here: the worker reads that file, whatever the settings folder is by then.
    const QString file = SettingsService::wordDictionaryFile();
    m_preparing = QtConcurrent::run([file, kept = m_dictionary] {
        const WordDictionaryStore::Entries words = WordDictionaryStore::read(file).entries;
        if (kept.matcher && words == kept.stored)
            return kept;
        return StoredDictionary{words, std::make_shared<const DictionaryMatcher>(*words)};
    });
}

std::shared_ptr<const CompiledRules> ProcessingPipeline::compiledModeRules(const QList<CorrectionRule> &rules) const
{
    const auto at = std::find_if(m_modeRules.begin(), m_modeRules.end(),
                                 [&](const ModeRules &kept) { return kept.list == rules; });
    ModeRules found;
    if (at != m_modeRules.end()) {
        found = std::move(*at);
        m_modeRules.erase(at);
    } else {
        found = {rules, std::make_shared<const CompiledRules>(rules)};
        if (m_modeRules.size() >= keptModeLists)
            m_modeRules.erase(m_modeRules.begin());
    }
    m_modeRules.push_back(found);
    return found.rules;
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
    if (s.wordDictionary && !s.wordDictionary->isEmpty()) {
        text = m_correctionService.apply(text, *s.wordDictionary);
        qCDebug(lcPipeline, "Stage2a(単語辞書)完了: %lld文字, ルール数=%lld", chars(text),
                static_cast<long long>(s.wordDictionary->ruleCount()));
    }
    if (s.enableAutoCorrection) {
        const CompiledRules &rules = s.modeSpecificRules && s.modeSpecificRules->listSize() > 0
            ? *s.modeSpecificRules
            : *s.correctionRules;
        text = m_correctionService.apply(text, rules);
        qCDebug(lcPipeline, "Stage2(自動修正)完了: %lld文字, ルール数=%lld", chars(text),
                static_cast<long long>(rules.listSize()));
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

namespace {
// Drops the run of characters that `drop` accepts after each line feed, in one pass.
QString dropAfterLineFeeds(const QString &text, bool (*drop)(char16_t))
{
    QString out;
    out.reserve(text.size());
    bool afterLineFeed = false;
    for (const QChar c : text) {
        if (afterLineFeed && drop(c.unicode()))
            continue;
        afterLineFeed = c == u'\n';
        out += c;
    }
    return out;
}
} // namespace

QString ProcessingPipeline::cleanUp(QString text)
{
    if (text.contains(u'\n')) {
        // Blanks after a line break go first; then the marks that follow a line break, which
        // belong to no sentence (a blank they uncover stays).
        text = dropAfterLineFeeds(text, [](char16_t c) { return c == u' ' || c == u'\t'; });
        text = dropAfterLineFeeds(text, [](char16_t c) {
            switch (c) {
            case u'。': case u'、': case u'？': case u'！': case u'.': case u',': case u'?': case u'!':
                return true;
            default:
                return false;
            }
        });
    }
    text = stripTrailingMarksForAscii(text);
    text.replace(QStringLiteral("。？"), QStringLiteral("？"));
    text.replace(QStringLiteral("。！"), QStringLiteral("！"));
    return text;
}

QString ProcessingPipeline::stripTrailingMarksForAscii(const QString &text)
{
    // the run of these marks that ends the text (before a final line feed, where "$" matches),
    // found from the end: a search from the front would retry every mark of a long run that does
    // not reach the end
    const qsizetype anchor = Regex::endAnchor(text);
    qsizetype start = anchor;
    while (start > 0 && QStringView(u"。、？！").contains(text.at(start - 1)))
        --start;
    if (start == anchor || start == 0)
        return text;
    for (qsizetype i = 0; i < start; ++i) {
        if (text.at(i).unicode() >= 0x80)
            return text;
    }
    return text.left(start);
}
