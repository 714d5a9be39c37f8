/*
 * Data-driven tests of VoiceCommandService::process, each row fixing a detection mode, a command
 * list, raw text and optional timed segments, and comparing the returned string. The helpers in
 * the anonymous namespace build segments with controlled pauses and single commands, so a row can
 * aim at one rule: word boundaries in legacy mode, pause lengths in pause mode, scores in hybrid
 * mode, and insert or empty phrases. switchedOff feeds well-paused segments to a service that is
 * off, has every command off, or gets empty text, and expects the text back untouched.
 */
#include <QTest>

#include "Services/Text/VoiceCommandService.h"

using Segments = QList<SegmentData>;
using Commands = QList<VoiceCommand>;
Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(Commands)
Q_DECLARE_METATYPE(VoiceCommandDetectionMode::Value)

namespace {
// Short aliases keep each data row on one line.
constexpr auto Legacy = VoiceCommandDetectionMode::legacy;
constexpr auto Pause = VoiceCommandDetectionMode::pauseDetection;
constexpr auto Hybrid = VoiceCommandDetectionMode::hybrid;

// SegmentData is filled in the order start, end, text, so argument order here differs from the
// struct's.
SegmentData seg(const QString &text, double start, double end)
{
    return SegmentData{start, end, text};
}

// Three segments with the command in the middle, separated by the given gaps.
Segments around(const QString &before, const QString &middle, const QString &after, double gapBefore,
                double gapAfter)
{
    // The gaps move only the middle and last starts; for example around(a, b, c, 0.25, 0.5) gives
    // a at 0–1, b at 1.25–2 and c at 2.5–3, so each pause is the distance from the previous
    // segment's end.
    return {seg(before, 0.0, 1.0), seg(middle, 1.0 + gapBefore, 2.0),
            seg(after, 2.0 + gapAfter, 3.0)};
}

// Commands built here are always enabled, and insertText stays empty unless a value is passed.
VoiceCommand command(VoiceCommandType type, const QStringList &phrases, std::optional<QString> insert = {})
{
    VoiceCommand c;
    c.type = type;
    c.triggerPhrases = phrases;
    c.insertText = std::move(insert);
    c.isEnabled = true;
    return c;
}
} // namespace

class VoiceCommandServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void process_data()
    {
        QTest::addColumn<VoiceCommandDetectionMode::Value>("mode");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Segments>("segments");
        QTest::addColumn<QString>("out");
        // Most rows use the settings' default command list, and their expected outputs depend on
        // which phrases it holds and in what order.
        const Commands defaults = VoiceCommandSettings().commands;
        // Rows that pass segments give this text, and their expected outputs are built from the
        // segments alone, as the trimmed-segments row shows.
        const QString joined = "ignored when there are segments";

        // Without a space or punctuation around it, legacy mode leaves the phrase as text.
        QTest::newRow("legacy: no boundary") << Legacy << defaults << "今日は改行明日" << Segments{}
                                             << "今日は改行明日";
        QTest::newRow("legacy: spaces around") << Legacy << defaults << "今日は 改行 明日" << Segments{}
                                               << "今日は\n明日";
        QTest::newRow("legacy: punctuation is a boundary") << Legacy << defaults << "今日は。改行明日"
                                                           << Segments{} << "今日は。\n明日";
        QTest::newRow("legacy: ideographic space is a boundary")
            << Legacy << defaults << "今日は\u3000改行明日" << Segments{} << "今日は\u3000\n明日";
        // Only the first match is replaced, and the mark right after it goes with it, so the
        // second phrase survives.
        QTest::newRow("legacy: first occurrence only, mark after the break removed")
            << Legacy << defaults << "改行、改行" << Segments{} << "\n改行";
        QTest::newRow("legacy: leading break survives") << Legacy << defaults << "改行テスト" << Segments{}
                                                        << "\nテスト";
        QTest::newRow("legacy: delete removes only the word") << Legacy << defaults << "これは 削除" << Segments{}
                                                              << "これは";
        QTest::newRow("legacy: Enter is case-sensitive") << Legacy << defaults << "行く enter 来る" << Segments{}
                                                         << "行く enter 来る";
        QTest::newRow("legacy: Enter") << Legacy << defaults << "行く Enter 来る" << Segments{} << "行く\n来る";
        QTest::newRow("legacy: paragraph, double spaces collapse")
            << Legacy << defaults << "A  B 段落 C" << Segments{} << "A B\n\nC";
        QTest::newRow("pause: without segments works like legacy")
            << Pause << defaults << "今日は 改行 明日" << Segments{} << "今日は\n明日";

        // A pause of 0.5 on each side is enough, while 0.25 before or 0.125 after in the next rows
        // keeps the phrase as text.
        QTest::newRow("pause: pauses on both sides")
            << Pause << defaults << joined << around("今日は", "改行", "明日", 0.5, 0.5) << "今日は\n明日";
        QTest::newRow("pause: too short before")
            << Pause << defaults << joined << around("今日は", "改行", "明日", 0.25, 0.5) << "今日は改行明日";
        QTest::newRow("pause: too short after")
            << Pause << defaults << joined << around("今日は", "改行", "明日", 0.5, 0.125) << "今日は改行明日";
        // With one segment there are no neighbours to time, and the paragraph phrase becomes two
        // line breaks.
        QTest::newRow("pause: single segment needs no timing")
            << Pause << defaults << joined << Segments{seg("段落です", 0.0, 1.0)} << "\n\nです";
        QTest::newRow("pause: phrase inside a longer segment, every occurrence")
            << Pause << defaults << joined << around("今日は", "改行してから改行", "明日", 0.5, 0.5)
            << "今日は\nしてから\n明日";
        // Leading and trailing spaces, including the ideographic one, are trimmed from each
        // segment, and the segments are joined without a separator.
        QTest::newRow("pause: rebuilt from trimmed segments without a command")
            << Pause << defaults << joined << Segments{seg(" 今日は\u3000", 0, 1), seg("明日", 1, 2)} << "今日は明日";

        // The number in each hybrid row's name is the score that row expects; rows at 0.5 or above
        // expect a break, and rows at 0.4 or below keep the phrase.
        QTest::newRow("hybrid: first segment, safe phrase alone (0.5)")
            << Hybrid << defaults << joined << Segments{seg("エンター", 0, 1), seg("明日", 1, 2)} << "\n明日";
        QTest::newRow("hybrid: first segment, unsafe phrase alone (0.4)")
            << Hybrid << defaults << joined << Segments{seg("改行", 0, 1), seg("明日", 1, 2)} << "改行明日";
        QTest::newRow("hybrid: first segment, safe phrase inside other words (0.3)")
            << Hybrid << defaults << joined << Segments{seg("エンターして", 0, 1), seg("明日", 1, 2)} << "エンターして明日";
        // "んだ" also ends with "だ": the ending is counted once, so 0.4 and not 0.7
        QTest::newRow("hybrid: sentence ending counted once (0.4)")
            << Hybrid << defaults << joined << around("行くんだ", "エンター", "明日", 0.25, 0.0) << "行くんだエンター明日";
        QTest::newRow("hybrid: pause after a sentence ending (0.7)")
            << Hybrid << defaults << joined << around("そうです", "改行", "明日", 0.5, 0.0) << "そうです\n明日";
        QTest::newRow("hybrid: short pause after a sentence ending (0.3)")
            << Hybrid << defaults << joined << around("そうです", "改行", "明日", 0.25, 0.5) << "そうです改行明日";
        QTest::newRow("hybrid: pause, safe phrase alone (0.5)")
            << Hybrid << defaults << joined << around("今日は", "カイギョウ", "明日", 0.5, 0.0) << "今日は\n明日";
        QTest::newRow("hybrid: pause, phrase inside other words (0.2)")
            << Hybrid << defaults << joined << around("今日は", "改行して", "明日", 0.5, 0.5) << "今日は改行して明日";

        // The phrase is replaced by insertText, while the space before it stays.
        QTest::newRow("insert command with its text")
            << Legacy << Commands{command(VoiceCommandType::insert, {"署名"}, "山田より")} << "以上 署名"
            << Segments{} << "以上 山田より";
        // With no insertText, the phrase and the space before it both go.
        QTest::newRow("insert command without text inserts nothing")
            << Legacy << Commands{command(VoiceCommandType::insert, {"署名"})} << "以上 署名" << Segments{} << "以上";
        QTest::newRow("empty phrase never matches (legacy)")
            << Legacy << Commands{command(VoiceCommandType::newLine, {""})} << "abc" << Segments{} << "abc";
        // The empty phrase is skipped, and "x" does not occur in "abc", so nothing changes.
        QTest::newRow("empty phrase never matches (segments)")
            << Pause << Commands{command(VoiceCommandType::newLine, {"", "x"})} << joined
            << Segments{seg("abc", 0, 1)} << "abc";
        // The expected output shows the shorter paragraph phrase matching inside the longer one,
        // leaving its first part as text.
        QTest::newRow("earlier phrase wins over a longer later one")
            << Pause << defaults << joined << around("今日は", "新しい段落", "明日", 0.5, 0.5) << "今日は新しい\n\n明日";
    }
    void process()
    {
        QFETCH(VoiceCommandDetectionMode::Value, mode);
        QFETCH(Commands, commands);
        QFETCH(QString, text);
        QFETCH(Segments, segments);
        QFETCH(QString, out);
        // Fresh settings each row, with only the enabled flag, mode and commands overridden.
        VoiceCommandSettings settings;
        settings.isEnabled = true;
        settings.detectionMode = mode;
        settings.commands = commands;
        QCOMPARE(VoiceCommandService(settings).process(text, segments), out);
    }

    void switchedOff_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("commandsEnabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("service off") << false << true << "今日は 改行 明日";
        QTest::newRow("every command off") << true << false << "今日は 改行 明日";
        QTest::newRow("empty text") << true << true << "";
    }
    void switchedOff()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, commandsEnabled);
        QFETCH(QString, text);
        VoiceCommandSettings settings;
        settings.isEnabled = enabled;
        // The AND keeps a command that is off by default off in every row.
        for (VoiceCommand &c : settings.commands)
            c.isEnabled = c.isEnabled && commandsEnabled;
        // These pauses would trigger the newline command if anything were active, so an unchanged
        // result proves the switch, not the timing.
        const Segments segments = around("今日は", "改行", "明日", 0.5, 0.5);
        // In the "empty text" row the segments still hold a command, yet an empty result is
        // expected.
        QCOMPARE(VoiceCommandService(settings).process(text, segments), text);
    }
};

// The service needs no GUI, so the test runs without a widget application.
QTEST_GUILESS_MAIN(VoiceCommandServiceTest)
#include "tst_VoiceCommandService.moc"
