#pragma once
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class PulseConnection;

// The sound server's capture sources. Monitors of output sinks are not microphones and are left
// out of the list.
class PulseSources
{
public:
    struct Source
    {
        uint32_t index = 0;   // the server's source index
        QString name;         // persistent source name
        QString description;  // display name
        int channels = 0;
        uint32_t rate = 0;
        bool isDefault = false;
    };

    // In the server's order; empty when the server cannot be reached.
    static QList<Source> list();
    // With the loop of `c` unlocked. Never a monitor: nullopt when no microphone has that name;
    // for an empty name the server's default source, or the first microphone when that default
    // is a monitor or missing, or nullopt when the server has no microphone at all.
    static std::optional<Source> find(PulseConnection &c, const QString &name);
    // Name of the server's default source; empty when there is none.
    static QString defaultSourceName(PulseConnection &c);
};
