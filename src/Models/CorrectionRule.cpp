/*
 * Serializes correction rules and builds the four preset groups. Each preset comes from
 * makePreset, which turns pattern/replacement pairs into rules sharing one regex switch and one
 * case switch, plus an optional per-rule description list. Each accessor keeps its preset in a
 * function-local static, built on first call. Reading uses the strict Json helpers, so a missing
 * or mistyped required key throws, while a description may be missing or null.
 */
#include "CorrectionRule.h"

#include "Json.h"

#include <utility>

namespace {
// Pattern and replacement as UTF-8 literals, converted to QString when the rule is built.
struct Pair
{
    const char *pattern;
    const char *replacement;
};

// Every rule of the group shares the switches; description defaults to the group's name.
CorrectionRule::Preset makePreset(const char *name, bool useRegex, bool ignoreCase,
                                  std::initializer_list<Pair> pairs,
                                  std::initializer_list<const char *> descriptions = {})
{
    CorrectionRule::Preset preset{QString::fromUtf8(name), {}};
    // Descriptions are consumed in step with the pairs. Once they run out, the remaining rules
    // take the group name, and extra descriptions are ignored. With an empty list, as in three of
    // the presets, every rule is described by the group name.
    auto description = descriptions.begin();
    for (const auto &pair : pairs) {
        // Each default-constructed rule draws a fresh id from TextTools::newUuidText().
        CorrectionRule rule;
        rule.pattern = QString::fromUtf8(pair.pattern);
        rule.replacement = QString::fromUtf8(pair.replacement);
        rule.useRegex = useRegex;
        rule.ignoreCase = ignoreCase;
        rule.isEnabled = true;
        rule.description = description != descriptions.end() ? QString::fromUtf8(*description++)
                                                              : preset.name;
        preset.rules.append(std::move(rule));
    }
    return preset;
}
} // namespace

QJsonObject CorrectionRule::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("useRegex"), useRegex},
        {QStringLiteral("ignoreCase"), ignoreCase},
        {QStringLiteral("isEnabled"), isEnabled},
    };
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}

CorrectionRule CorrectionRule::fromJson(const QJsonObject &o)
{
    CorrectionRule r;
    r.id = Json::string(o, "id");
    r.pattern = Json::string(o, "pattern");
    r.replacement = Json::string(o, "replacement");
    r.useRegex = Json::boolean(o, "useRegex");
    r.ignoreCase = Json::boolean(o, "ignoreCase");
    r.isEnabled = Json::boolean(o, "isEnabled");
    // optionalString treats a null value like a missing key, so "description": null reads back as
    // no description, while a number or other non-string still throws.
    r.description = Json::optionalString(o, "description");
    return r;
}

const CorrectionRule::Preset &CorrectionRule::techTermsPreset()
{
    // Literal, case-insensitive replacements. "ギットハブ" comes before "ギット", which is a prefix of it.
    // If rules are applied in list order, the reverse order would turn "ギットハブ" into "Gitハブ" before
    // the longer rule could match.
    static const Preset preset = makePreset("AI・技術用語", false, true,
                                            {
                                                {"ウィスパー", "Whisper"},
                                                {"チャットGPT", "ChatGPT"},
                                                {"チャットジーピーティー", "ChatGPT"},
                                                {"オープンエーアイ", "OpenAI"},
                                                {"クロード", "Claude"},
                                                {"ジェミニ", "Gemini"},
                                                {"パイソン", "Python"},
                                                {"ジャバスクリプト", "JavaScript"},
                                                {"タイプスクリプト", "TypeScript"},
                                                {"スウィフト", "Swift"},
                                                {"リアクト", "React"},
                                                {"ギットハブ", "GitHub"},
                                                {"ギット", "Git"},
                                                {"エーピーアイ", "API"},
                                                {"エーアイ", "AI"},
                                            });
    return preset;
}

const CorrectionRule::Preset &CorrectionRule::numbersDatesPreset()
{
    // Case-sensitive regular expressions whose $1 puts the captured digits back before the kanji:
    // "2024ねん" becomes "2024年" and "3がつ" becomes "3月". Year takes exactly four digits, month, day
    // and time counters one or two, and yen and percent any number.
    static const Preset preset = makePreset("数字・日付", true, false,
                                            {
                                                {"(\\d{4})ねん", "$1年"},
                                                {"(\\d{1,2})がつ", "$1月"},
                                                {"(\\d{1,2})にち", "$1日"},
                                                {"(\\d{1,2})じ", "$1時"},
                                                {"(\\d{1,2})ふん", "$1分"},
                                                {"(\\d{1,2})びょう", "$1秒"},
                                                {"(\\d+)えん", "$1円"},
                                                {"(\\d+)パーセント", "$1%"},
                                            });
    return preset;
}

const CorrectionRule::Preset &CorrectionRule::commonErrorsPreset()
{
    // Literal and case-insensitive. The eight descriptions pair with the eight rules in order, so
    // the first rule carries the bare group name and the others a subcategory after it.
    static const Preset preset = makePreset("一般的な誤り", false, true,
                                            {
                                                {"ですです", "です"},
                                                {"ますます", "ます"},
                                                {"私私", "私"},
                                                {"よろしくお願い致します", "よろしくお願いいたします"},
                                                {"有難うございます", "ありがとうございます"},
                                                {"致します", "いたします"},
                                                {"下さい", "ください"},
                                                {"頂き", "いただき"},
                                            },
                                            {
                                                "一般的な誤り",
                                                "一般的な誤り: 重複述語",
                                                "一般的な誤り: 重複語",
                                                "一般的な誤り: ひらがな表記",
                                                "一般的な誤り: ひらがな表記",
                                                "一般的な誤り: 補助動詞ひらがな",
                                                "一般的な誤り: 補助動詞ひらがな",
                                                "一般的な誤り: 補助動詞ひらがな",
                                            });
    return preset;
}

const CorrectionRule::Preset &CorrectionRule::fillerRemovalPreset()
{
    // Per filler: drop it at the start with a following "、", elsewhere replace it (with the
    // commas around it) by one "、".
    static const Preset preset = makePreset("フィラー削除", true, false,
                                            {
                                                {"^えーと[、]?", ""},
                                                {"[、]?えーと[、]?", "、"},
                                                {"^あのー?[、]?", ""},
                                                {"[、]?あのー?[、]?", "、"},
                                                {"^えー[、]?", ""},
                                                {"[、]?えー[、]?", "、"},
                                                {"^あー[、]?", ""},
                                                {"[、]?あー[、]?", "、"},
                                                {"^まあ[、]?", ""},
                                                {"[、]?まあ[、]?", "、"},
                                                {"^うーん[、]?", ""},
                                                {"[、]?うーん[、]?", "、"},
                                            });
    return preset;
}
