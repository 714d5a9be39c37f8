#pragma once
#include <QString>
#include <stdexcept>

// A failure of the sound server or of the capture stream, passed on unchanged by the capture
// service. what() is the same text as localizedDescription(), in UTF-8.
class PulseAudioError : public std::runtime_error
{
public:
    enum class Kind { Connection, NoSuchSource, InvalidFormat, Converter, Stream };

    PulseAudioError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString localizedDescription() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
