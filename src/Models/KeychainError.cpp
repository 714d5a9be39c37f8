#include "KeychainError.h"

namespace {
QString describe(KeychainError::Case c, qint32 status)
{
    const QString text = c == KeychainError::saveFailed
                             ? QStringLiteral("Keychainへの保存に失敗しました (status: %1)")
                             : QStringLiteral("Keychainからの読み込みに失敗しました (status: %1)");
    return text.arg(status);
}
} // namespace

KeychainError::KeychainError(Case c, qint32 status)
    : std::runtime_error(describe(c, status).toStdString()), m_case(c), m_status(status)
{
}

QString KeychainError::errorDescription() const
{
    return describe(m_case, m_status);
}
