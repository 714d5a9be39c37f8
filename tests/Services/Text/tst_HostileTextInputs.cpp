/*
 * Each row runs one hostile input through the dictionary import, the mode-mapping JSON reader or
 * the text clean-up, and compares the returned string with the expected one. Rows keep their work
 * as a Run closure built in endsInItsResult_data, so nothing runs until endsInItsResult calls it
 * under a started timer. The two helpers turn outcomes and thrown Json::Error refusals into plain
 * text, so refusals and results compare the same way. A row with a nonzero bound must also finish
 * within that many milliseconds.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "Models/AppModeMapping.h"
#include "Models/Json.h"
#include "Services/Text/ProcessingPipeline.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Views/Settings/SettingsViewModel.h"

// Text inputs built to hurt: each ends in its named refusal or its result. Where the harm was
// time (work growing with the square of the input), the row also has a bound far above what the
// work takes now and far below what it took then, on a loaded machine too.
using Run = std::function<QString()>;
// Registering the closure type lets QTest hold a Run as a column and hand it back through QFETCH.
Q_DECLARE_METATYPE(Run)

namespace {
// A bound of zero turns the timing check off in endsInItsResult; every other value is a limit in
// milliseconds.
constexpr qint64 noBound = 0;
// Shared by the four timed rows: 40,000 copies of one ideographic full stop, built once at
// start-up.
const QString kMarks40k(40000, QChar(u'。'));

// Writes the bytes to words.tsv in a temporary folder, imports them into a sandboxed view model
// and returns "added N", then "too long N" and "header" when present, then each entry as
// display/reading, all joined by ", ".
QString importFile(const QByteArray &bytes)
{
    SettingsSandbox sandbox;
    QTemporaryDir dir;
    QFile file(dir.filePath("words.tsv"));
    // A short or failed write returns a marker that no row expects, so the row fails instead of
    // importing a partial file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return "fixture not written";
    file.close();
    SettingsViewModel vm;
    TestAwait::result(vm.loadSettings());
    const auto outcome = vm.importWordDictionaryFile(file.fileName());
    QStringList result{QStringLiteral("added %1").arg(outcome.added)};
    if (outcome.tooLong)
        result << QStringLiteral("too long %1").arg(outcome.tooLong);
    if (outcome.headerSkipped)
        result << "header";
    for (const WordDictionaryEntry &e : vm.wordDictionaryEntries())
        result << e.display() + "/" + e.reading();
    return result.join(", ");
}

// Returns the parsed priority as decimal text, or the message of a Json::Error, so a refusal is
// compared like any other result.
QString mappingPriority(const QByteArray &json)
{
    try {
        return QString::number(AppModeMapping::fromJson(QJsonDocument::fromJson(json).object()).priority);
    } catch (const Json::Error &e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

class HostileTextInputsTest : public QObject
{
    Q_OBJECT
private slots:
    void endsInItsResult_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint64>("boundMs");

        // The second line has the 8 MiB field as its display and the last line as its reading,
        // with no final line feed; the row expects both counted as too long and only 東京 added.
        const QByteArray field8MiB(8 * 1024 * 1024, 'x');
        QTest::newRow("dictionary line with an 8 MiB field")
            << Run([=] { return importFile("東京\tとうきょう\n" + field8MiB + "\tよみ\n大阪\t" + field8MiB); })
            << "added 1, too long 2, 東京/とうきょう" << noBound;
        QTest::newRow("dictionary header variant")
            << Run([] { return importFile("Display Name\tReading Text\tCategory\n東京\tとうきょう"); })
            << "added 1, header, 東京/とうきょう" << noBound;
        // PRIORITY is a placeholder that each row replaces with its own number before the object
        // is parsed.
        const QByteArray mapping = R"({"id":"6F1C2A4E-1D1B-4C55-9A55-2B8B1C7E0A11","matchType":"ProcessName",)"
                                   R"("processName":"kate","windowTitlePattern":"",)"
                                   R"("processingModeId":"6F1C2A4E-1D1B-4C55-9A55-2B8B1C7E0A12","isEnabled":true,)"
                                   R"("priority":PRIORITY})";
        QTest::newRow("integer 1e19")
            << Run([=] { return mappingPriority(QByteArray(mapping).replace("PRIORITY", "1e19")); })
            << "priority is not an integer" << noBound;
        QTest::newRow("integer -1e19")
            << Run([=] { return mappingPriority(QByteArray(mapping).replace("PRIORITY", "-1e19")); })
            << "priority is not an integer" << noBound;
        // The lowest 64-bit signed value is in range, so it must come back unchanged rather than
        // refused.
        QTest::newRow("integer at the low end")
            << Run([=] { return mappingPriority(QByteArray(mapping).replace("PRIORITY", "-9223372036854775808")); })
            << "-9223372036854775808" << noBound;
        QTest::newRow("40,000 marks after a line break")
            << Run([] { return ProcessingPipeline::cleanUp("上\n" + kMarks40k + "下"); }) << "上\n下" << qint64(1000);
        // Comparing the size keeps the failure message short: 1 + 40,000 + 1 = 40,002 characters
        // means no mark was removed.
        QTest::newRow("40,000 marks inside an ASCII text")
            << Run([] { return ProcessingPipeline::cleanUp("a" + kMarks40k + "b").size() == 40002 ? "kept" : "changed"; })
            << "kept" << qint64(1000);
        QTest::newRow("40,000 marks ending an ASCII text")
            << Run([] { return ProcessingPipeline::cleanUp("ok" + kMarks40k); }) << "ok" << qint64(1000);
        QTest::newRow("40,000 marks through the whole pipeline")
            << Run([] {
                   SettingsSandbox sandbox;
                   ProcessingPipeline pipeline;
                   // Both runs of marks follow a line break, so both are removed and only the two
                   // breaks stay after はい.
                   return QCoro::waitFor(pipeline.process("はい\n" + kMarks40k + "\n" + kMarks40k, {}, std::nullopt));
               })
            << "はい\n\n" << qint64(2000);
    }
    void endsInItsResult()
    {
        QFETCH(Run, run);
        QFETCH(QString, expected);
        QFETCH(qint64, boundMs);
        QElapsedTimer clock;
        clock.start();
        // QCOMPARE returns on failure, so the time is checked only for a correct result.
        QCOMPARE(run(), expected);
        if (boundMs != noBound)
            QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(HostileTextInputsTest)
#include "tst_HostileTextInputs.moc"
