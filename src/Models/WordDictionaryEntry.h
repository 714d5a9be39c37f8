#pragma once
#include "TextTools.h"

#include <QJsonObject>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

// A word the recognizer gets wrong: the correct written form and the form it arrives in.
// An implicitly shared value: a dictionary holds up to 100,000 of them, and every edit copies the
// list, which then copies one pointer per entry rather than four strings.
class WordDictionaryEntry
{
public:
    // A new entry, with an id of its own.
    WordDictionaryEntry();
    WordDictionaryEntry(QString id, QString display, QString reading, QString category, bool useAsPrompt,
                        bool isEnabled);

    const QString &id() const { return d->id; }
    void setId(const QString &v) { d->id = v; }
    // The correct written form, which replaces the reading.
    const QString &display() const { return d->display; }
    void setDisplay(const QString &v) { d->display = v; }
    // The form in which the word comes out of recognition (often kana).
    const QString &reading() const { return d->reading; }
    void setReading(const QString &v) { d->reading = v; }
    // A free grouping label; no part of text processing reads it.
    const QString &category() const { return d->category; }
    void setCategory(const QString &v) { d->category = v; }
    // Also offer display to the recognizer as a prompt term.
    bool useAsPrompt() const { return d->useAsPrompt; }
    void setUseAsPrompt(bool v) { d->useAsPrompt = v; }
    bool isEnabled() const { return d->isEnabled; }
    void setEnabled(bool v) { d->isEnabled = v; }

    QJsonObject toJson() const;
    // Throws Json::Error; every key is required.
    static WordDictionaryEntry fromJson(const QJsonObject &o);

private:
    struct Data : QSharedData
    {
        QString id;
        QString display;
        QString reading;
        QString category;
        bool useAsPrompt = true;
        bool isEnabled = true;
    };
    QSharedDataPointer<Data> d;
};
Q_DECLARE_TYPEINFO(WordDictionaryEntry, Q_RELOCATABLE_TYPE);
