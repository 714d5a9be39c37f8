#pragma once
#include <QList>
#include <QMutex>
#include <QString>

#include "Models/CorrectionRule.h"
#include "Services/Text/CompiledRules.h"
#include "Services/Text/DictionaryMatcher.h"

// Applies an ordered list of correction rules (regular-expression or literal replacements).
// Rule lists are applied one at a time; a rule that cannot apply is skipped, never reported.
class CorrectionService
{
public:
    QString apply(const QString &text, const QList<CorrectionRule> &rules);
    // The same with a list compiled beforehand, and with the rules of a word dictionary.
    QString apply(const QString &text, const CompiledRules &rules);
    QString apply(const QString &text, const DictionaryMatcher &dictionary);

private:
    QMutex m_lock;
};
