#pragma once
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Models/CorrectionRule.h"
#include "Models/LlmProcessingType.h"
#include "Models/ProcessingMode.h"
#include "Models/SettingsService.h"
#include "Services/LLM/LlmService.h"
#include "Services/Speech/TranscriptionResult.h"
#include "Services/Text/CorrectionService.h"
#include "Services/Text/ProcessedText.h"
#include "Services/Text/PunctuationService.h"
#include "Services/Text/VoiceCommandService.h"

// Turns the text of one recognized dictation into the final text: voice commands, dictionary
// rules, correction rules, Japanese punctuation, the language-model step and a clean-up, with
// the switches of the processing mode (per-app modes on) or of the global settings.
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
        QList<CorrectionRule> correctionRules;
        std::optional<QList<CorrectionRule>> modeSpecificRules;
        QList<CorrectionRule> wordDictionaryRules;
    };

    ProcessingPipeline() = default;
    ProcessingPipeline(const ProcessingPipeline &) = delete;
    ProcessingPipeline &operator=(const ProcessingPipeline &) = delete;

    using Outcome = ProcessedText;

    // Never fails: a failed language-model step keeps the text as it was.
    QCoro::Task<QString> process(QString text, QList<SegmentData> segments, std::optional<ProcessingMode> mode);
    // The same, telling whether formatting failed.
    QCoro::Task<Outcome> processReporting(QString text, QList<SegmentData> segments, std::optional<ProcessingMode> mode);

    PipelineSettings resolveSettings(const std::optional<ProcessingMode> &mode) const;
    static QString stripTrailingMarksForAscii(const QString &text);
    static QString cleanUp(QString text);

    // The language-model service of the pipeline's formatting step; the controller uses the same
    // one for the AI command and the custom instructions.
    LlmService &llmService() { return m_llmService; }

private:
    PunctuationService m_punctuationService;
    CorrectionService m_correctionService;
    VoiceCommandService m_voiceCommandService;
    LlmService m_llmService;
    SettingsService m_settingsService;
};
