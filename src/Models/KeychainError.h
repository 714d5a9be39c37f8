#pragma once
#include <QString>
#include <QtGlobal>
#include <stdexcept>

// A failed keychain operation with the secret store's status code. Only saves raise it; a read
// that fails simply finds no key.
class KeychainError : public std::runtime_error
{
public:
    enum Case { saveFailed, loadFailed };

    KeychainError(Case c, qint32 status);

    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }

private:
    Case m_case;
    qint32 m_status;
};
