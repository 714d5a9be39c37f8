#pragma once
#include "Models/WordDictionaryEntry.h"

// Records the text-processing tests build again and again.
namespace TestRecords {

inline WordDictionaryEntry dictionaryEntry(const QString &reading, const QString &display, bool enabled = true)
{
    WordDictionaryEntry e;
    e.setReading(reading);
    e.setDisplay(display);
    e.setEnabled(enabled);
    return e;
}

} // namespace TestRecords
