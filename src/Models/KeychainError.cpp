/*
 * Turns a keychain status into user-facing Japanese text. The constructor stores that text as
 * what(), and errorDescription and cause rebuild it from the stored case and status.
 */
#include "KeychainError.h"

#include <qt6keychain/keychain.h>

namespace {
// What went wrong, in the user's words.
QString causeOf(qint32 status)
{
    switch (status) {
    case KeychainError::lockedStatus:
        return QStringLiteral("キーリングがロックされています");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("キーリングへのアクセスが拒否されました");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("キーリング (Secret Service) が見つかりません");
    case KeychainError::timedOutStatus:
        return QStringLiteral("キーリングが応答しません");
    default:
        // Any other status, remaining QKeychain codes included, is shown by its number alone.
        return QStringLiteral("status: %1").arg(status);
    }
}

QString describe(KeychainError::Case c, qint32 status)
{
    // A save failure shows only the number; a load failure adds the cause, for example the
    // locked-keyring text for lockedStatus.
    if (c == KeychainError::saveFailed)
        return QStringLiteral("Keychainへの保存に失敗しました (status: %1)").arg(status);
    return QStringLiteral("キーチェーンからAPIキーを読み取れませんでした: ") + causeOf(status);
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

QString KeychainError::cause() const
{
    return causeOf(m_status);
}

QString KeychainError::errorDescription() const
{
    return describe(m_case, m_status);
}
