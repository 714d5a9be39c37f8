/*
 * Builds patterns with Unicode property matching and optional case folding, and performs template
 * replacement: replaceAll walks every global match, copies the text between matches, and inserts
 * what expand() renders from the template. escapedTemplate escapes the "\" and "$" that expand()
 * treats as special.
 */
#include "Regex.h"

QRegularExpression Regex::make(const QString &pattern, bool caseInsensitive)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

QString Regex::expand(const QRegularExpressionMatch &match, const QString &templ)
{
    const int groups = match.regularExpression().captureCount();
    QString out;
    out.reserve(templ.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ.at(i);
        // A backslash that ends the template has nothing to take, so it falls through and is kept
        // as is.
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ.at(++i);
        } else if (c == u'$' && i + 1 < templ.size() && templ.at(i + 1).isDigit()
                   && templ.at(i + 1).unicode() < 128) {
            int group = templ.at(i + 1).digitValue();
            qsizetype used = 1;
            if (i + 2 < templ.size() && templ.at(i + 2).isDigit() && templ.at(i + 2).unicode() < 128) {
                const int two = group * 10 + templ.at(i + 2).digitValue();
                // With 3 groups, "$12" gives 12 > 3, so group 1 is inserted and "2" is copied as
                // text on the next pass.
                if (two <= groups) {
                    group = two;
                    used = 2;
                }
            }
            if (group <= groups)
                out += match.captured(group);
            // i now rests on the last digit used; the loop's ++i moves past it.
            i += used;
        } else {
            out += c;
        }
    }
    return out;
}

QString Regex::replaceAll(const QString &text, const QRegularExpression &re, const QString &templ)
{
    if (!re.isValid())
        return text;
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += expand(m, templ);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString Regex::escapedTemplate(const QString &literal)
{
    QString out;
    out.reserve(literal.size());
    for (QChar c : literal) {
        if (c == u'\\' || c == u'$')
            out += u'\\';
        out += c;
    }
    return out;
}

qsizetype Regex::endAnchor(QStringView text)
{
    // For example, "ab\n" gives 2 and "ab" gives 2.
    return text.endsWith(u'\n') ? text.size() - 1 : text.size();
}
