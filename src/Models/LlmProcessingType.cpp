/*
 * Maps each processing kind to its stored raw string and to the fixed instruction sent to the
 * model. rawValue indexes a string table by the enum value, fromRawValue scans allCases comparing
 * raw values, and fromJson relies on fromRawValue. systemPrompt builds the instruction text afresh
 * on each call.
 */
#include "LlmProcessingType.h"

#include "Json.h"
#include "TextTools.h"


namespace {
// Indexed by the enum value, so the entries must stay in the order of LlmProcessingType::Value.
// These strings are the stored form, so renaming one makes saved data that holds the old string
// fail to load.
const char *const kRawValues[] = {"None",    "GrammarFix",  "BusinessEmail", "Casual",
                                  "Summary", "Translation", "Custom"};

QString grammarFixPrompt()
{
    return TextTools::joinedLines({
        "あなたは音声認識テキストの修正アシスタントです。",
        "以下のルールに従ってテキストを修正してください：",
        "",
        "1. 音声認識の誤変換を文脈から正しく修正する",
        "2. 句読点を適切に追加・修正する",
        "3. 明らかな文法誤りを修正する",
        "4. 原文の意味や文体を変えない",
        "5. 段落構造を維持する",
        "6. 余計な説明や注釈は付けず、修正後のテキストのみ出力する",
        "",
        "入力されたテキストを修正して、そのまま出力してください。",
    });
}

QString businessEmailPrompt()
{
    return TextTools::joinedLines({
        "あなたはビジネスメール作成アシスタントです。",
        "音声認識で入力されたテキストを、ビジネスメールにふさわしい丁寧な文体に整形してください。",
        "",
        "ルール：",
        "1. 敬語（です・ます調）を使用する",
        "2. 適切な挨拶文を冒頭に追加する（お世話になっております、等）",
        "3. 適切な結びの言葉を末尾に追加する（よろしくお願いいたします、等）",
        "4. 句読点を適切に使用する",
        "5. 段落を適切に分ける",
        "6. 原文の意味を正確に保つ",
        "7. 余計な説明は付けず、整形後のメール文面のみ出力する",
    });
}

QString casualPrompt()
{
    return TextTools::joinedLines({
        "あなたは文章整形アシスタントです。",
        "音声認識で入力されたテキストを、親しみやすいカジュアルな文体に整形してください。",
        "",
        "ルール：",
        "1. タメ口・話し言葉を使用する",
        "2. 硬い表現を柔らかく言い換える",
        "3. 適切に句読点を使用する",
        "4. 原文の意味を正確に保つ",
        "5. 余計な説明は付けず、整形後のテキストのみ出力する",
    });
}

QString summaryPrompt()
{
    return TextTools::joinedLines({
        "あなたはテキスト要約アシスタントです。",
        "音声認識で入力されたテキストを簡潔に要約してください。",
        "",
        "ルール：",
        "1. 重要なポイントを箇条書きで抽出する",
        "2. 冗長な表現を削除する",
        "3. 原文の意味を正確に保つ",
        "4. 要約は原文の1/3程度の長さにする",
        "5. 余計な説明は付けず、要約テキストのみ出力する",
    });
}

// Unlike the other instructions, this one is written in English and fixes the direction, Japanese
// into English.
QString translationPrompt()
{
    return TextTools::joinedLines({
        "You are a translation assistant.",
        "Translate the following Japanese text into natural English.",
        "",
        "Rules:",
        "1. Translate naturally, not word-by-word",
        "2. Preserve the original meaning accurately",
        "3. Use appropriate English grammar and punctuation",
        "4. Maintain the original paragraph structure",
        "5. Output only the translated text without any explanation",
    });
}
} // namespace

QString LlmProcessingType::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

// Linear search with an exact match: "grammarfix" or " GrammarFix" finds nothing and gives
// nullopt.
std::optional<LlmProcessingType> LlmProcessingType::fromRawValue(const QString &raw)
{
    for (const auto type : allCases()) {
        if (type.rawValue() == raw)
            return type;
    }
    return std::nullopt;
}

QList<LlmProcessingType> LlmProcessingType::allCases()
{
    return {none, grammarFix, businessEmail, casual, summary, translation, custom};
}

QString LlmProcessingType::systemPrompt(const QString &customPrompt) const
{
    // none gives an empty string. custom with an empty customPrompt falls back to the grammar-fix
    // instruction, while a prompt made only of spaces is not empty and is sent as it is.
    switch (m_value) {
    case none:
        return {};
    case grammarFix:
        return grammarFixPrompt();
    case businessEmail:
        return businessEmailPrompt();
    case casual:
        return casualPrompt();
    case summary:
        return summaryPrompt();
    case translation:
        return translationPrompt();
    case custom:
        return customPrompt.isEmpty() ? grammarFixPrompt() : customPrompt;
    }
    // Reached only for a value outside the enum.
    return {};
}

QJsonValue LlmProcessingType::toJson() const
{
    return rawValue();
}

LlmProcessingType LlmProcessingType::fromJson(const QJsonValue &value)
{
    // A non-string and an unknown string fail with different messages, so an error tells a wrong
    // JSON type apart from an unrecognised value.
    if (!value.isString())
        Json::fail(QStringLiteral("processing type is not a string"));
    const auto type = fromRawValue(value.toString());
    if (!type)
        Json::fail(QStringLiteral("unknown processing type"));
    return *type;
}
