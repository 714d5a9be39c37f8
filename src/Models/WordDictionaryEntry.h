#pragma once
#include "TextTools.h"

#include <QJsonObject>
#include <QString>

// A word the recognizer gets wrong: the correct written form and the form it arrives in.
struct WordDictionaryEntry
{
    QString id = TextTools::newUuidText();
    // The correct written form, which replaces the reading.
    QString display;
    // The form in which the word comes out of recognition (often kana).
    QString reading;
    // A free grouping label; no part of text processing reads it.
    QString category;
    // Also offer display to the recognizer as a prompt term.
    bool useAsPrompt = true;
    bool isEnabled = true;

    QJsonObject toJson() const;
    // Throws Json::Error; every key is required.
    static WordDictionaryEntry fromJson(const QJsonObject &o);
};
