/*
 * Serializes custom instructions and builds the four built-in ones. Presets get fixed text ids
 * rather than UUIDs, so their ids, and the shortcut names derived from them, are the same on every
 * run; fromJson reads ids with Json::string, so such ids are accepted. Each presets() call runs
 * the translation lookups again, so descriptions follow the translator installed at that moment.
 */
#include "CustomInstruction.h"

#include "Json.h"
#include "TextTools.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// Builds an enabled instruction marked isPreset; the id is taken as Latin-1, the name and icon as
// UTF-8.
CustomInstruction preset(const char *id, const char *name, const QString &description,
                         const char *icon, const QString &prompt)
{
    // Starts from a default instruction, so the generated UUID id and the default icon are
    // overwritten right below.
    CustomInstruction c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromUtf8(name);
    c.prompt = prompt;
    c.description = description;
    c.icon = QString::fromUtf8(icon);
    c.isEnabled = true;
    c.isPreset = true;
    return c;
}
} // namespace

QString CustomInstruction::shortcutName() const
{
    // For a preset this gives "customInstruction_preset_translate"; for a user instruction, the
    // prefix followed by its UUID text.
    return QStringLiteral("customInstruction_") + id;
}

QJsonObject CustomInstruction::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("description"), description},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("isPreset"), isPreset},
    };
}

CustomInstruction CustomInstruction::fromJson(const QJsonObject &o)
{
    CustomInstruction c;
    c.id = Json::string(o, "id");
    c.name = Json::string(o, "name");
    c.prompt = Json::string(o, "prompt");
    c.description = Json::string(o, "description");
    c.icon = Json::string(o, "icon");
    c.isEnabled = Json::boolean(o, "isEnabled");
    // The flag comes from the stored record, not from comparing the id with presets(), so it is
    // whatever was saved.
    c.isPreset = Json::boolean(o, "isPreset");
    return c;
}

QList<CustomInstruction> CustomInstruction::presets()
{
    // The first description equals the name and is fixed; the others follow the interface language.
    return {
        preset("preset_translate", "Translate to English", QStringLiteral("Translate to English"),
               "\U0001F310",
               TextTools::joinedLines({
                   "Translate the following speech-recognized text into natural, fluent English.",
                   "",
                   "Rules:",
                   "- Translate accurately while maintaining the original meaning",
                   "- Fix any speech recognition errors based on context",
                   "- Output only the translated text (no explanations)",
               })),
        preset("preset_business", "Business Style",
               QCoreApplication::translate("CustomInstruction", "Polite business writing style"),
               "\U0001F4BC",
               TextTools::joinedLines({
                   "音声認識されたテキストを、丁寧なビジネス敬体に変換してください。",
                   "",
                   "ルール:",
                   "- 本語を適切に使用",
                   "- です・ます調を使用",
                   "- 句読点を正しく配置",
                   "- 簡潔にまとめる",
                   "- 変換後のテキストのみ出力（説明不要）",
               })),
        preset("preset_summary", "Summary",
               QCoreApplication::translate("CustomInstruction", "Summarize text concisely"),
               "\U0001F4DD",
               TextTools::joinedLines({
                   "音声認識されたテキストを簡潔に要約してください。",
                   "",
                   "ルール:",
                   "- 重要なポイントを拾い出す",
                   "- 箇条書きは使わず自然な文章でまとめる",
                   "- 元の内容から逸脱しない",
                   "- 要約後のテキストのみ出力（説明不要）",
               })),
        preset("preset_grammar", "Grammar Fix",
               QCoreApplication::translate("CustomInstruction", "Fix grammar and misrecognition errors"),
               "\u2714\uFE0F",
               TextTools::joinedLines({
                   "音声認識されたテキストの文法・誤認識を修正してください。",
                   "",
                   "ルール:",
                   "- 意味や内容は絶対に変更しない",
                   "- 句読点を適切に配置",
                   "- 明らかな誤認識は文脈から推測して修正",
                   "- 不自然な言い回しを自然にする",
                   "- 修正後のテキストのみ出力（説明不要）",
               })),
    };
}
