#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

#include "Models/WordDictionaryEntry.h"

// The correction rules of a word dictionary, built once per change of the dictionary. Every
// usable entry (switched on, reading and display not empty) stands for two rules applied in
// entry order: its reading followed by sentence marks at the very end of the text becomes the
// display without the marks; any other occurrence of the reading becomes the display; both
// without regard to letter case. After the first rule, escapes in the whole text become breaks,
// as after any expression rule.
//
// A display that holds more than its reading ("GPT" -> "ChatGPT") is written once: where the
// text already holds the display, in any letter case (the recognizer wrote it, or the first rule
// just did), the reading inside it is left as it stands; the marks at the end still go.
//
// Otherwise applying them gives what applying those rules one by one gives, but an entry is looked at
// only when its reading occurs in the text: a sorted index of the case-folded readings finds
// those entries, so the cost follows the text and the entries it holds, not the dictionary.
class DictionaryMatcher
{
public:
    DictionaryMatcher() = default;
    explicit DictionaryMatcher(const QList<WordDictionaryEntry> &entries);

    QString apply(QString text) const;
    bool isEmpty() const { return m_entries.empty(); }
    // Two per usable entry.
    qsizetype ruleCount() const { return 2 * qsizetype(m_entries.size()); }

private:
    struct Entry
    {
        QString reading;
        QString display;
        // the display as a literal replacement, escapes resolved
        QString replacement;
        // where the reading occurs in the replacement, without regard to case; empty when the
        // display is only the reading, perhaps in another letter case
        std::vector<qsizetype> readingInDisplay;
    };
    struct Key
    {
        QString folded;
        // entries with this folded reading, ascending
        std::vector<int> entries;
    };

    // Adds the entries after `after` whose reading may occur in the text.
    void collect(const QString &text, int after, std::vector<int> &found) const;
    // The entry's first rule.
    static void replaceAtEnd(QString &text, const Entry &entry);
    // The entry's second rule.
    static void replaceReading(QString &text, const Entry &entry);
    // Whether the reading found at `at` lies inside the display, already written there.
    static bool insideDisplay(const QString &text, qsizetype at, const Entry &entry);

    std::vector<Entry> m_entries;
    std::vector<Key> m_keys;
};
