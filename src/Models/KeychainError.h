#pragma once
#include <QString>
#include <QtGlobal>
#include <stdexcept>

// A failed keychain operation with the secret store's status code (QKeychain::Error,
// timedOutStatus when the store did not answer in time, lockedStatus when the Secret Service
// says the item is in a locked collection). A save that fails, and a read that cannot tell
// whether a key exists (keyring locked, access refused, absent or not answering), raise it; a
// key that simply is not there is no error.
class KeychainError : public std::runtime_error
{
public:
    enum Case { saveFailed, loadFailed };
    static constexpr qint32 timedOutStatus = -1;
    static constexpr qint32 lockedStatus = -2;

    KeychainError(Case c, qint32 status);

    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    // No secret store answers on the bus at all.
    bool storeAbsent() const;
    // Why, in a few words ("キーリングが応答しません"); the status itself when nothing more is known.
    QString cause() const;
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }

private:
    Case m_case;
    qint32 m_status;
};
