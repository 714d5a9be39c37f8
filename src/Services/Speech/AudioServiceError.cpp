/*
 * Maps each capture failure case to its Japanese message, appending the payload only for
 * conversionFailed and deviceNotFound; the constructor gives that text to std::runtime_error for
 * what(), and keeps the case and payload so localizedDescription() can rebuild the identical
 * string.
 */
#include "AudioServiceError.h"

// describe is static, so it can run in the base-class initializer before m_case and m_payload
// exist.
AudioServiceError::AudioServiceError(Case c, const QString &payload)
    : std::runtime_error(describe(c, payload).toStdString()), m_case(c), m_payload(payload)
{
}

QString AudioServiceError::localizedDescription() const
{
    return describe(m_case, m_payload);
}

QString AudioServiceError::describe(Case c, const QString &payload)
{
    switch (c) {
    case Case::conversionFailed:
        return QStringLiteral("オーディオ変換に失敗しました: ") + payload;
    case Case::deviceNotFound:
        return QStringLiteral("オーディオデバイスが見つかりません: ") + payload;
    case Case::alreadyRecording:
        return QStringLiteral("既に録音中です");
    case Case::formatError:
        return QStringLiteral("オーディオフォーマットの作成に失敗しました");
    case Case::bufferError:
        return QStringLiteral("オーディオバッファの作成に失敗しました");
    case Case::converterError:
        return QStringLiteral("オーディオコンバーターの作成に失敗しました");
    case Case::deviceSetupFailed:
        return QStringLiteral("オーディオデバイスの設定に失敗しました");
    case Case::microphoneAccessDenied:
        return QStringLiteral("マイクへのアクセスが拒否されました");
    case Case::noMicrophone:
        return QStringLiteral("マイクが見つかりません");
    }
    return {};
}
