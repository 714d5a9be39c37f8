/*
 * Maps each model-hub failure case to its Japanese message; unknownModel, httpStatus, network and
 * fileSystem insert the detail through arg, and the other cases ignore it.
 */
#include "ModelHubError.h"

ModelHubError::ModelHubError(Case c, const QString &detail)
    : std::runtime_error(describe(c, detail).toStdString()), m_case(c), m_detail(detail)
{
}

QString ModelHubError::localizedDescription() const
{
    return describe(m_case, m_detail);
}

QString ModelHubError::describe(Case c, const QString &detail)
{
    switch (c) {
    case Case::unknownModel:
        return QStringLiteral("モデル '%1' はダウンロードできません").arg(detail);
    case Case::httpStatus:
        return QStringLiteral("モデルハブがエラーを返しました (HTTP %1)").arg(detail);
    case Case::network:
        return QStringLiteral("モデルハブに接続できません: %1").arg(detail);
    case Case::incomplete:
        return QStringLiteral("ダウンロードが途中で途切れました");
    case Case::cancelled:
        return QStringLiteral("ダウンロードがキャンセルされました");
    case Case::fileSystem:
        return QStringLiteral("ファイルを保存できません: %1").arg(detail);
    }
    // Only a value outside the listed cases gets here, and it yields an empty message.
    return {};
}
