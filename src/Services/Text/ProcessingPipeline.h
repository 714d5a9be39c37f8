#pragma once
#include <QFuture>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Models/CorrectionRule.h"
#include "Models/LlmProcessingType.h"
#include "Models/ProcessingMode.h"
#include "Models/SettingsService.h"
#include "Services/LLM/LlmService.h"
#include "Services/Speech/TranscriptionResult.h"
#include "Services/Text/CompiledRules.h"
#include "Services/Text/CorrectionService.h"
#include "Services/Text/DictionaryMatcher.h"
#include "Services/Text/ProcessedText.h"
#include "Services/Text/PunctuationService.h"
#include "Services/Text/VoiceCommandService.h"

// Turns the text of one recognized dictation into the final text: voice commands, dictionary
// rules, correction rules, Japanese punctuation, the language-model step and a clean-up, with
// the switches of the processing mode (per-app modes on) or of the global settings. Rule lists
// (the dictionary's, the global ones, a mode's) are compiled when they change and reused by every
// dictation after.
class ProcessingPipeline
{
public:
    struct PipelineSettings
    {
        bool enableVoiceCommand = false;
        bool enableAutoCorrection = false;
        bool enableAutoPunctuation = false;
        bool enableAutoNewLine = false;
        bool enableLlmFormatting = false;
        LlmProcessingType llmType = LlmProcessingType::none;
        QString llmPrompt;
        std::shared_ptr<const CompiledRules> correctionRules;
        // absent without a mode
        std::shared_ptr<const CompiledRules> modeSpecificRules;
        // absent while the dictionary is off
        std::shared_ptr<const DictionaryMatcher> wordDictionary;
    };

    ProcessingPipeline() = default;
    ProcessingPipeline(const ProcessingPipeline &) = delete;
    ProcessingPipeline &operator=(const ProcessingPipeline &) = delete;

    using Outcome = ProcessedText;

    // Never fails: a failed language-model step keeps the text as it was.
    QCoro::Task<QString> process(QString text, QList<SegmentData> segments, std::optional<ProcessingMode> mode);
    // The same, telling whether formatting failed.
    QCoro::Task<Outcome> processReporting(QString text, QList<SegmentData> segments, std::optional<ProcessingMode> mode);

    // Starts compiling, on a worker thread, the dictionary the next text step will need when it
    // has changed since it was last compiled (a large one takes a noticeable part of a second);
    // called when a recording starts, and once at start-up. The text step takes the result.
    void prepare();

    PipelineSettings resolveSettings(const std::optional<ProcessingMode> &mode) const;
    static QString stripTrailingMarksForAscii(const QString &text);
    static QString cleanUp(QString text);

    // The language-model service of the pipeline's formatting step; the controller uses the same
    // one for the AI command and the custom instructions.
    LlmService &llmService() { return m_llmService; }

private:
    std::shared_ptr<const CompiledRules> compiledModeRules(const QList<CorrectionRule> &rules) const;

    // The compiled lists with the stored value or the list they were compiled from.
    struct StoredRules
    {
        QVariant stored;
        std::shared_ptr<const CompiledRules> rules;
    };
    struct StoredDictionary
    {
        WordDictionaryStore::Entries stored;
        std::shared_ptr<const DictionaryMatcher> matcher;
    };
    struct ModeRules
    {
        QList<CorrectionRule> list;
        std::shared_ptr<const CompiledRules> rules;
    };
    mutable StoredRules m_globalRules;
    mutable StoredDictionary m_dictionary;
    mutable QFuture<StoredDictionary> m_preparing;
    // the lists of the modes used lately, most recent last
    mutable std::vector<ModeRules> m_modeRules;

    PunctuationService m_punctuationService;
    CorrectionService m_correctionService;
    VoiceCommandService m_voiceCommandService;
    LlmService m_llmService;
    SettingsService m_settingsService;
};
