/*
 * Builds word dictionary entries and converts them to and from JSON objects with six keys, one per
 * field. The default constructor gives the entry an id at once, while the full constructor moves
 * each string into a single shared data block.
 */
#include "WordDictionaryEntry.h"

#include "Json.h"

WordDictionaryEntry::WordDictionaryEntry()
    : d(new Data)
{
    // Each default-built entry gets its id from TextTools before any setter can run.
    d->id = TextTools::newUuidText();
}

WordDictionaryEntry::WordDictionaryEntry(QString id, QString display, QString reading, QString category,
                                         bool useAsPrompt, bool isEnabled)
    : d(new Data)
{
    // The parameters are taken by value and moved, so temporaries such as fromJson's pay no second
    // string copy.
    d->id = std::move(id);
    d->display = std::move(display);
    d->reading = std::move(reading);
    d->category = std::move(category);
    d->useAsPrompt = useAsPrompt;
    d->isEnabled = isEnabled;
}

QJsonObject WordDictionaryEntry::toJson() const
{
    // These key names match the ones fromJson reads and WordDictionaryStore::encode writes by
    // hand, so renaming one here breaks the round trip.
    return {
        {QStringLiteral("id"), id()},
        {QStringLiteral("display"), display()},
        {QStringLiteral("reading"), reading()},
        {QStringLiteral("category"), category()},
        {QStringLiteral("useAsPrompt"), useAsPrompt()},
        {QStringLiteral("isEnabled"), isEnabled()},
    };
}

WordDictionaryEntry WordDictionaryEntry::fromJson(const QJsonObject &o)
{
    // every field named, so no new id is made only to be replaced (a dictionary has many entries)
    return WordDictionaryEntry{Json::string(o, "id"), Json::string(o, "display"), Json::string(o, "reading"),
                               Json::string(o, "category"), Json::boolean(o, "useAsPrompt"),
                               Json::boolean(o, "isEnabled")};
}
