#pragma once
#include <QHashFunctions>
#include <QString>

#include <cstdint>

// An input device as the sound server lists it: the source index, its persistent name (used to
// select it and to remember the user's choice) and its display name.
struct AudioDevice
{
    uint32_t id = 0;
    QString uid;
    QString name;
    int inputChannelCount = 1;
    double sampleRate = 0;
    bool isDefault = false;

    // Records are told apart by id alone.
    friend bool operator==(const AudioDevice &a, const AudioDevice &b) { return a.id == b.id; }
};

inline size_t qHash(const AudioDevice &d, size_t seed = 0)
{
    return ::qHash(uint(d.id), seed);
}
