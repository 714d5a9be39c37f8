/*
 * Defines one logging category per area, each with info level and above on by default and debug
 * off until Qt's logging rules enable it. Also decides how much user text a log line may carry.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcAudio, "io.tellwick.Tellwick.AudioService", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWhisper, "io.tellwick.Tellwick.WhisperService", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHotkey, "io.tellwick.Tellwick.Hotkey", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAppDetection, "io.tellwick.Tellwick.AppDetection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTextInput, "io.tellwick.Tellwick.TextInput", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPipeline, "io.tellwick.Tellwick.Pipeline", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPunctuation, "io.tellwick.Tellwick.Punctuation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVoiceLauncher, "io.tellwick.Tellwick.VoiceLauncher", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVoiceSearch, "io.tellwick.Tellwick.VoiceSearch", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMainViewModel, "io.tellwick.Tellwick.MainViewModel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "io.tellwick.Tellwick.Settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBatch, "io.tellwick.Tellwick.BatchProcessing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccessibility, "io.tellwick.Tellwick.Accessibility", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLlm, "io.tellwick.Tellwick.LLM", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeychain, "io.tellwick.Tellwick.Keychain", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModelDownload, "io.tellwick.Tellwick.ModelDownload", QtInfoMsg)

QString Log::userText(const QLoggingCategory &category, const QString &text)
{
    // With debug off, a 42-character dictation is logged as "<42 characters>"; only turning on the
    // category's debug level lets the text itself appear. The length counts QString UTF-16 units,
    // so a character outside the basic plane counts as two.
    if (category.isDebugEnabled())
        return text;
    return QStringLiteral("<%1 characters>").arg(text.size());
}
