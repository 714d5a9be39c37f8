/*
 * Builds the speech service's errors: describe() maps each case, plus its payload where one is
 * used, to one message that serves as both what() and localizedDescription().
 */
#include "WhisperServiceError.h"

WhisperServiceError::WhisperServiceError(Case c, const QString &payload)
    : std::runtime_error(describe(c, payload).toStdString()), m_case(c), m_payload(payload)
{
}

QString WhisperServiceError::localizedDescription() const
{
    return describe(m_case, m_payload);
}

QString WhisperServiceError::describe(Case c, const QString &payload)
{
    switch (c) {
    case Case::transcriptionFailed:
        return QStringLiteral("音声認識に失敗しました: ") + payload;
    case Case::modelNotLoaded:
        return QStringLiteral("モデルが読み込まれていません。先にモデルを読み込んでください。");
    case Case::invalidAudioFormat:
        return QStringLiteral("対応していない音声フォーマットです。");
    }
    // Reached only for a Case value outside the three enumerators, and yields an empty message.
    return {};
}
