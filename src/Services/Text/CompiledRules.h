#pragma once
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <vector>

#include "Models/CorrectionRule.h"

// A list of correction rules made ready to apply: expressions compiled, replacements of literal
// rules with their escapes resolved, disabled rules and rules that cannot apply left out. Built
// once per change of the list it comes from and then applied to any number of texts.
class CompiledRules
{
public:
    CompiledRules() = default;
    explicit CompiledRules(const QList<CorrectionRule> &rules);

    // The rules in list order, each on the text left by the ones before it.
    QString apply(QString text) const;
    // Number of rules in the list it was built from, usable or not.
    qsizetype listSize() const { return m_listSize; }
    bool isEmpty() const { return m_steps.empty(); }

    // A backslash followed by "n" or "t" written in a rule stands for a line feed or a tab.
    static QString translateEscapes(QString text);

private:
    struct Step
    {
        bool useRegex = false;
        QRegularExpression expression;
        QString pattern;
        QString replacement;
        Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive;
    };
    std::vector<Step> m_steps;
    qsizetype m_listSize = 0;
};
