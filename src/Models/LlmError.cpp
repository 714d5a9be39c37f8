/*
 * Turns each error case into its Japanese user message. The constructor formats the message once
 * for what(), converted to UTF-8 by toStdString, and errorDescription formats it again from the
 * stored fields.
 */
#include "LlmError.h"

LlmError::LlmError(Case c, const QString &text, int status)
    : std::runtime_error(describe(c, text, status).toStdString()), m_case(c), m_text(text), m_status(status)
{
}

QString LlmError::errorDescription() const
{
    return describe(m_case, m_text, m_status);
}

// Only invalidModel, networkError and serverError use text, and only serverError uses the status:
// serverError with 503 and body "busy" gives "サーバーエラー (503): busy". The return after the switch is
// reached only for a value outside the enum.
QString LlmError::describe(Case c, const QString &text, int status)
{
    switch (c) {
    case invalidModel:
        return QStringLiteral("モデル '") + text + QStringLiteral("' が見つかりません");
    case networkError:
        return QStringLiteral("ネットワークエラー: ") + text;
    case serverError:
        return QStringLiteral("サーバーエラー (") + QString::number(status) + QStringLiteral("): ") + text;
    case invalidApiKey:
        return QStringLiteral("APIキーが無効です");
    case rateLimitExceeded:
        return QStringLiteral("APIレート制限に達しました。しばらく待ってから再試行してください");
    case emptyResponse:
        return QStringLiteral("AIからの応答が空です");
    case invalidResponse:
        return QStringLiteral("AIからの応答を解析できませんでした");
    case missingBaseUrl:
        return QStringLiteral("ベースURLが設定されていません");
    case providerNotConfigured:
        return QStringLiteral("AI処理が設定されていません。設定画面のAI処理タブでプロバイダを設定してください。");
    }
    return {};
}
