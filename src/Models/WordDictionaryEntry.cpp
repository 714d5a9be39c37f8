#include "WordDictionaryEntry.h"

#include "Json.h"

QJsonObject WordDictionaryEntry::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("display"), display},
        {QStringLiteral("reading"), reading},
        {QStringLiteral("category"), category},
        {QStringLiteral("useAsPrompt"), useAsPrompt},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

WordDictionaryEntry WordDictionaryEntry::fromJson(const QJsonObject &o)
{
    // every field named, so no new id is made only to be replaced (a dictionary has many entries)
    return WordDictionaryEntry{
        Json::string(o, "id"),
        Json::string(o, "display"),
        Json::string(o, "reading"),
        Json::string(o, "category"),
        Json::boolean(o, "useAsPrompt"),
        Json::boolean(o, "isEnabled"),
    };
}
