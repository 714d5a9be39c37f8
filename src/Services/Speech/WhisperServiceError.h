#pragma once
#include <QString>

#include <stdexcept>

// Failures of the speech service itself (engine failures are passed on unchanged). what() is the
// same text as localizedDescription(), in UTF-8.
class WhisperServiceError : public std::runtime_error
{
public:
    enum class Case { transcriptionFailed, modelNotLoaded, invalidAudioFormat };

    explicit WhisperServiceError(Case c, const QString &payload = {});
    Case errorCase() const { return m_case; }
    QString localizedDescription() const;

private:
    static QString describe(Case c, const QString &payload);

    Case m_case;
    QString m_payload;
};
