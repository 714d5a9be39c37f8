#pragma once
#include "Models/WordDictionaryEntry.h"

// Records the text-processing tests build again and again.
namespace TestRecords {

inline WordDictionaryEntry dictionaryEntry(const QString &reading, const QString &display, bool enabled = true)
{
    WordDictionaryEntry e;
    e.reading = reading;
    e.display = display;
    e.isEnabled = enabled;
    return e;
}

} // namespace TestRecords
