/*
 * Holds the built-in voice commands and turns the whole voice command record into JSON and back. A
 * default record's commands come from defaultCommands, and fromJson starts from such a record, so
 * it must discard them before adding the stored ones.
 */
#include "VoiceCommandSettings.h"

#include "Json.h"

#include <QJsonArray>

namespace {
// Builds one command from UTF-8 literals; insertText stays absent, as none of the built-ins
// inserts free text.
VoiceCommand command(VoiceCommandType type, bool enabled, std::initializer_list<const char *> phrases,
                     const char *description)
{
    VoiceCommand c;
    c.type = type;
    for (const char *phrase : phrases)
        c.triggerPhrases.append(QString::fromUtf8(phrase));
    c.isEnabled = enabled;
    c.description = QString::fromUtf8(description);
    return c;
}
} // namespace

// Only newLine, paragraph and delete_ start enabled; the four punctuation commands are present but
// off until the user turns them on.
QList<VoiceCommand> VoiceCommandSettings::defaultCommands()
{
    // Besides the word itself: its kana spellings and words the recognizer hears in its place.
    return {
        command(VoiceCommandType::newLine, true,
                {"改行", "かいぎょう", "開業", "海洋", "カイギョウ", "エンター", "Enter"}, "改行を挿入"),
        command(VoiceCommandType::paragraph, true,
                {"段落", "だんらく", "新しい段落", "暖楽", "ダンラク"}, "新しい段落（2回改行）"),
        command(VoiceCommandType::period, false, {"句点", "ピリオド", "ぴりおど"}, "句点（。）を挿入"),
        command(VoiceCommandType::comma, false, {"読点", "コンマ", "カンマ", "こんま", "かんま"},
                "読点（、）を挿入"),
        command(VoiceCommandType::question, false,
                {"疑問符", "ぎもんふ", "ギモンフ", "疑問フ", "ギモン符", "はてな", "ハテナ", "クエスチョン"},
                "疑問符（？）を挿入"),
        command(VoiceCommandType::exclamation, false,
                {"感嘆符", "かんたんふ", "カンタンフ", "簡単符", "簡単風", "簡単フ", "カンタン符", "びっくり",
                 "ビックリ", "エクスクラメーション"},
                "感嘆符（！）を挿入"),
        command(VoiceCommandType::delete_, true,
                {"削除", "さくじょ", "サクジョ", "取り消し", "とりけし", "デリート"}, "直前の単語を削除"),
    };
}

QJsonObject VoiceCommandSettings::toJson() const
{
    QJsonArray list;
    for (const auto &c : commands)
        list.append(c.toJson());
    // Writes all six keys, the set fromJson requires.
    return {
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("detectionMode"), detectionMode.rawValue()},
        {QStringLiteral("pauseThresholdBefore"), pauseThresholdBefore},
        {QStringLiteral("pauseThresholdAfter"), pauseThresholdAfter},
        {QStringLiteral("confidenceThreshold"), confidenceThreshold},
        {QStringLiteral("commands"), list},
    };
}

VoiceCommandSettings VoiceCommandSettings::fromJson(const QJsonObject &o)
{
    VoiceCommandSettings s;
    s.isEnabled = Json::boolean(o, "isEnabled");
    s.detectionMode = Json::rawValue<VoiceCommandDetectionMode>(o, "detectionMode");
    s.pauseThresholdBefore = Json::number(o, "pauseThresholdBefore");
    s.pauseThresholdAfter = Json::number(o, "pauseThresholdAfter");
    s.confidenceThreshold = Json::number(o, "confidenceThreshold");
    // Without this the stored commands would follow the seven defaults; an empty stored array
    // yields an empty list, not the defaults.
    s.commands.clear();
    // A command that fails to decode throws out of the whole read.
    for (const auto &v : Json::array(o, "commands"))
        s.commands.append(VoiceCommand::fromJson(Json::asObject(v)));
    return s;
}
