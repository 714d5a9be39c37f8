/*
 * Reads application desktop entries and turns their Exec line into an argument list. read looks
 * only at the [Desktop Entry] group, unescapes each value, and prefers a Name localized to the
 * current locale. It rejects anything whose type is not Application or that has no Exec. It then
 * passes Exec, with the chosen name, the icon and the file's path, to parseExec, which splits it
 * into words and expands the field codes.
 */
#include "DesktopEntry.h"

#include <QFile>
#include <QLocale>

namespace {
// Escapes of a desktop-file string value: \s \n \t \r \\ .
QString unescapeValue(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A lone trailing backslash is kept, and an unknown escape keeps both characters: a\sb
        // gives "a b", while a\qb stays a\qb.
        if (c != QLatin1Char('\\') || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const QChar n = v.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += c; out += n; break;
        }
    }
    return out;
}
} // namespace

std::optional<QStringList> DesktopEntry::parseExec(const QString &exec, const QString &name,
                                                   const QString &icon, const QString &path)
{
    // First split into words, honouring double quotes (inside them \" \` \$ \\ are escapes).
    struct Word
    {
        QString text;
        bool quoted = false;
    };
    QList<Word> words;
    Word current;
    bool inWord = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current.text += exec.at(++i);
            } else {
                current.text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) {
                words << current;
                current = {};
                inWord = false;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            inWord = true;
            current.quoted = true;
        } else {
            current.text += c;
            inWord = true;
        }
    }
    // An unclosed quote makes the whole Exec line invalid rather than taking the rest as one word.
    if (inQuotes)
        return std::nullopt;
    if (inWord)
        words << current;

    // Then expand the field codes; no files or URLs are passed.
    QStringList args;
    for (const Word &w : std::as_const(words)) {
        // Codes are recognised as whole words only when unquoted; %i becomes two arguments, or
        // none when there is no icon.
        if (!w.quoted && w.text == QLatin1String("%i")) {
            if (!icon.isEmpty())
                args << QStringLiteral("--icon") << icon;
            continue;
        }
        // A standalone file or URL code drops the whole word, since no files or URLs are passed.
        if (!w.quoted && (w.text == QLatin1String("%f") || w.text == QLatin1String("%F")
                          || w.text == QLatin1String("%u") || w.text == QLatin1String("%U")))
            continue;
        QString arg;
        // Inside any word, quoted or not, %% gives %, %c the entry's name and %k the entry file's
        // path. Other codes vanish, and a % ending the word stays; e.g. %c-x gives the name
        // followed by -x.
        for (qsizetype i = 0; i < w.text.size(); ++i) {
            const QChar c = w.text.at(i);
            if (c != QLatin1Char('%') || i + 1 >= w.text.size()) {
                arg += c;
                continue;
            }
            const QChar code = w.text.at(++i);
            switch (code.unicode()) {
            case '%': arg += QLatin1Char('%'); break;
            case 'c': arg += name; break;
            case 'k': arg += path; break;
            default: break; // %f %u %d %n %v %m and friends expand to nothing
            }
        }
        args << arg;
    }
    // An empty list or an empty program name means there is nothing to run; e.g. Exec=%f or
    // Exec="" both end here.
    if (args.isEmpty() || args.first().isEmpty())
        return std::nullopt;
    return args;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inMain = false;
    QString type, exec, name, localizedName, icon, dir;
    bool terminal = false;
    const QString locale = QLocale().name();           // e.g. ja_JP
    const QString language = locale.section(u'_', 0, 0); // e.g. ja
    while (!file.atEnd()) {
        // Lines are trimmed, so indented comments and group headers are still recognised.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Keys count only inside [Desktop Entry]; any other group is skipped until that header
            // appears again.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // A line without a key before = is ignored.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // A later duplicate key overwrites an earlier one. Name[locale] always wins, while
        // Name[language] is taken only while no localized name has been found yet, so it never
        // replaces an exact match that came earlier.
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Name"))
            name = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale)
                 || (localizedName.isEmpty() && key == QStringLiteral("Name[%1]").arg(language)))
            localizedName = value;
        else if (key == QLatin1String("Icon"))
            icon = value;
        else if (key == QLatin1String("Path"))
            dir = value;
        else if (key == QLatin1String("Terminal"))
            terminal = value == QLatin1String("true");
    }
    if (type != QLatin1String("Application") || exec.isEmpty())
        return std::nullopt;
    DesktopEntry entry;
    // The localized name, when one was found, is also what %c expands to in the command.
    entry.name = localizedName.isEmpty() ? name : localizedName;
    entry.icon = icon;
    entry.workingDirectory = dir;
    entry.terminal = terminal;
    const auto command = parseExec(exec, entry.name, icon, path);
    if (!command)
        return std::nullopt;
    entry.command = *command;
    return entry;
}
