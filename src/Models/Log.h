#pragma once
#include <QLoggingCategory>
#include <QString>

// One logging category per area, named io.tellwick.Tellwick.<Category>.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcWhisper)
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)
Q_DECLARE_LOGGING_CATEGORY(lcAppDetection)
Q_DECLARE_LOGGING_CATEGORY(lcTextInput)
Q_DECLARE_LOGGING_CATEGORY(lcPipeline)
Q_DECLARE_LOGGING_CATEGORY(lcPunctuation)
Q_DECLARE_LOGGING_CATEGORY(lcVoiceLauncher)
Q_DECLARE_LOGGING_CATEGORY(lcVoiceSearch)
Q_DECLARE_LOGGING_CATEGORY(lcMainViewModel)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcBatch)
Q_DECLARE_LOGGING_CATEGORY(lcAccessibility)
Q_DECLARE_LOGGING_CATEGORY(lcLlm)
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
Q_DECLARE_LOGGING_CATEGORY(lcModelDownload)

class Log
{
public:
    // What a log line may show of user text (dictation, prompts, selections): the text itself only
    // when the category's debug level is on, otherwise its length.
    static QString userText(const QLoggingCategory &category, const QString &text);
};
