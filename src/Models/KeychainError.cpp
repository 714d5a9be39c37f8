#include "KeychainError.h"

#include <qt6keychain/keychain.h>

namespace {
QString describe(KeychainError::Case c, qint32 status)
{
    if (c == KeychainError::saveFailed)
        return QStringLiteral("Keychainへの保存に失敗しました (status: %1)").arg(status);
    const QString head = QStringLiteral("キーチェーンからAPIキーを読み取れませんでした: ");
    switch (status) {
    case KeychainError::lockedStatus:
        return head + QStringLiteral("キーリングがロックされています");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return head + QStringLiteral("キーリングへのアクセスが拒否されました");
    case QKeychain::NoBackendAvailable:
        return head + QStringLiteral("キーリング (Secret Service) が見つかりません");
    case KeychainError::timedOutStatus:
        return head + QStringLiteral("キーリングが応答しません");
    default:
        return head + QStringLiteral("status: %1").arg(status);
    }
}
} // namespace

KeychainError::KeychainError(Case c, qint32 status)
    : std::runtime_error(describe(c, status).toStdString()), m_case(c), m_status(status)
{
}

bool KeychainError::storeAbsent() const
{
    return m_status == QKeychain::NoBackendAvailable;
}

QString KeychainError::errorDescription() const
{
    return describe(m_case, m_status);
}
