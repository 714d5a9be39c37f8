/*
 * Compiles a correction rule list into steps once and runs them over any number of texts. The
 * constructor keeps only enabled rules that have a pattern and, for expressions, compile. apply
 * runs each kept step on the text the previous step produced.
 */
#include "CompiledRules.h"

#include "Models/Regex.h"

CompiledRules::CompiledRules(const QList<CorrectionRule> &rules) : m_listSize(rules.size())
{
    for (const CorrectionRule &rule : rules) {
        // An empty pattern would match between every two characters; it matches nothing here.
        if (!rule.isEnabled || rule.pattern.isEmpty())
            continue;
        Step step;
        step.useRegex = rule.useRegex;
        if (rule.useRegex) {
            step.expression = Regex::make(rule.pattern, rule.ignoreCase);
            // A rule whose expression does not compile is dropped silently, though listSize still
            // counts it.
            if (!step.expression.isValid())
                continue;
            step.expression.optimize();
            step.replacement = rule.replacement;
        } else {
            step.pattern = rule.pattern;
            // For literal rules, escapes are resolved once here. For expression rules they are
            // resolved after every replacement, in apply.
            step.replacement = translateEscapes(rule.replacement);
            step.caseSensitivity = rule.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        }
        m_steps.push_back(std::move(step));
    }
}

QString CompiledRules::translateEscapes(QString text)
{
    // Saves both replace passes when there is no backslash at all.
    if (!text.contains(u'\\'))
        return text;
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return text;
}

QString CompiledRules::apply(QString text) const
{
    for (const Step &step : m_steps) {
        if (step.useRegex)
            text = translateEscapes(Regex::replaceAll(text, step.expression, step.replacement));
        else
            text.replace(step.pattern, step.replacement, step.caseSensitivity);
    }
    return text;
}
