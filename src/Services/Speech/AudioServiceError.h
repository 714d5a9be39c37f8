#pragma once
#include <QString>

#include <stdexcept>

// Failures of microphone capture. what() is the same text as localizedDescription(), in UTF-8.
class AudioServiceError : public std::runtime_error
{
public:
    enum class Case {
        conversionFailed,
        deviceNotFound,
        alreadyRecording,
        formatError,
        bufferError,
        converterError,
        deviceSetupFailed,
        microphoneAccessDenied,
        noMicrophone, // the sound server has no capture source but monitors of its outputs
    };

    explicit AudioServiceError(Case c, const QString &payload = {});
    Case errorCase() const { return m_case; }
    QString payload() const { return m_payload; }
    QString localizedDescription() const;

private:
    static QString describe(Case c, const QString &payload);

    Case m_case;
    QString m_payload;
};
