/*
 * Tests the batch export of completed transcriptions as plain text, SRT and WebVTT: single
 * timestamps, whole subtitle documents built from segments, the list of export formats, and
 * writing one file per batch entry into a folder. Two helpers build a completed entry from a local
 * path and read a written file back, so each test compares exact bytes. Name clashes, an
 * unwritable target, a missing folder and a full disk are checked through the count writeExports
 * returns and the files it leaves behind. The full-disk test skips when SmallFileSystem cannot
 * provide its small disk.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "Batch/BatchExport.h"
#include "SmallFileSystem.h"

namespace {

// Builds an entry for a local path, marked completed, that carries the given text and segments.
BatchFile completedFile(const QString &path, const QString &text, QList<SegmentData> segments)
{
    BatchFile file = BatchFile::forUrl(QUrl::fromLocalFile(path));
    file.status = BatchFileStatus::completed;
    file.transcription = text;
    file.segments = std::move(segments);
    return file;
}

// Returns the marker "<missing>" when the file cannot be opened, so a file that was never written
// fails the comparison visibly instead of matching an expected empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

class BatchExportTest : public QObject
{
    Q_OBJECT
private slots:
    // Milliseconds are truncated, not rounded: 1.9999 gives 01,999 rather than 02,000, and 2.3,
    // which is stored slightly below 2.3, gives 299. Negative, NaN and minus-infinity inputs all
    // give zero, while infinity and 1e300 give the same capped hour count. Hours grow past two
    // digits, as the hundred-hour row shows.
    void timestamps_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << "00:00:00,000" << "00:00:00.000";
        QTest::newRow("hour minute second") << 3725.5 << "01:02:05,500" << "01:02:05.500";
        QTest::newRow("milliseconds truncated") << 0.9999 << "00:00:00,999" << "00:00:00.999";
        QTest::newRow("just under two") << 1.9999 << "00:00:01,999" << "00:00:01.999";
        QTest::newRow("double below its decimal") << 2.3 << "00:00:02,299" << "00:00:02.299";
        QTest::newRow("ten hours") << 36000.0 << "10:00:00,000" << "10:00:00.000";
        QTest::newRow("hundred hours") << 360059.25 << "100:00:59,250" << "100:00:59.250";
        QTest::newRow("negative clamps to zero") << -3.5 << "00:00:00,000" << "00:00:00.000";
        QTest::newRow("NaN clamps to zero") << std::nan("") << "00:00:00,000" << "00:00:00.000";
        QTest::newRow("minus infinity") << -inf << "00:00:00,000" << "00:00:00.000";
        QTest::newRow("infinity") << inf << "2500000000000:00:00,000" << "2500000000000:00:00.000";
        QTest::newRow("beyond 64-bit") << 1e300 << "2500000000000:00:00,000"
                                       << "2500000000000:00:00.000";
    }
    // Each row checks both formats, which differ only in the comma or dot before the milliseconds.
    void timestamps()
    {
        QFETCH(double, seconds);
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        QCOMPARE(BatchExport::formatSrtTimestamp(seconds), srt);
        QCOMPARE(BatchExport::formatVttTimestamp(seconds), vtt);
    }

    void subtitles_data()
    {
        QTest::addColumn<QList<SegmentData>>("segments");
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");

        // With no segments, SRT is empty but VTT still has its header line.
        QTest::newRow("no segments") << QList<SegmentData>{} << "" << "WEBVTT\n";
        // SRT cues are numbered from 1 and VTT cues are not; cues are separated by one blank line,
        // and the document ends with a single line break.
        QTest::newRow("two cues, text trimmed")
            << QList<SegmentData>{{0.0, 2.5, "  Hello  "}, {2.5, 3725.5, "World"}}
            << "1\n00:00:00,000 --> 00:00:02,500\nHello\n\n"
               "2\n00:00:02,500 --> 01:02:05,500\nWorld\n"
            << "WEBVTT\n\n00:00:00.000 --> 00:00:02.500\nHello\n\n"
               "00:00:02.500 --> 01:02:05.500\nWorld\n";
        // Trimming removes the ideographic space and the tab at the ends but keeps the line break
        // inside the text.
        QTest::newRow("japanese, ideographic space and tab trimmed, inner line break kept")
            << QList<SegmentData>{{36000.0, 36001.25, QString::fromUtf8("\u3000こんにちは\n世界\t")}}
            << QString::fromUtf8("1\n10:00:00,000 --> 10:00:01,250\nこんにちは\n世界\n")
            << QString::fromUtf8("WEBVTT\n\n10:00:00.000 --> 10:00:01.250\nこんにちは\n世界\n");
        // An empty text still takes its own line, so the first cue ends with three line breaks:
        // the end of the times line, the empty text line and the blank separator.
        QTest::newRow("zero-length and empty text")
            << QList<SegmentData>{{5.0, 5.0, ""}, {6.0, 7.0, "x"}}
            << "1\n00:00:05,000 --> 00:00:05,000\n\n\n2\n00:00:06,000 --> 00:00:07,000\nx\n"
            << "WEBVTT\n\n00:00:05.000 --> 00:00:05.000\n\n\n00:00:06.000 --> 00:00:07.000\nx\n";
        // The NaN start and the negative end both clamp to zero, and the end is not checked
        // against the start.
        QTest::newRow("bad times clamped")
            << QList<SegmentData>{{std::nan(""), -2.0, "a"}}
            << "1\n00:00:00,000 --> 00:00:00,000\na\n"
            << "WEBVTT\n\n00:00:00.000 --> 00:00:00.000\na\n";
    }
    void subtitles()
    {
        QFETCH(QList<SegmentData>, segments);
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        QCOMPARE(BatchExport::buildSrt(segments), srt);
        QCOMPARE(BatchExport::buildVtt(segments), vtt);
    }

    // Each format's raw value maps back to the same format, while "srt" and "WEBVTT" are rejected,
    // so the raw value is neither the file extension nor the VTT header.
    void formats()
    {
        QCOMPARE(ExportFormats::all(),
                 (QList<ExportFormat>{ExportFormat::txt, ExportFormat::srt, ExportFormat::vtt}));
        QStringList captions;
        for (ExportFormat format : ExportFormats::all()) {
            captions << ExportFormats::displayName(format);
            QCOMPARE(ExportFormats::fromRawValue(ExportFormats::rawValue(format)), format);
        }
        QCOMPARE(captions, (QStringList{"Text (.txt)", "SRT Subtitle (.srt)",
                                        "WebVTT Subtitle (.vtt)"}));
        QCOMPARE(ExportFormats::fileExtension(ExportFormat::vtt), "vtt");
        QVERIFY(!ExportFormats::fromRawValue("srt"));
        QVERIFY(!ExportFormats::fromRawValue("WEBVTT"));
    }

    // Two sources named a in different folders get a.srt and a (2).srt, and talk.part1.m4a loses
    // only its last extension.
    void writesOneFilePerEntryWithoutClobberingSameNames()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString japanese = QString::fromUtf8("日本語のテキスト");
        QList<BatchFile> files{
            completedFile("/in/a.wav", japanese, {{0.0, 1.5, japanese}}),
            completedFile("/in/sub/a.mp3", "second", {{1.0, 2.0, "second"}}),
            completedFile("/in/talk.part1.m4a", "", {}),
        };
        // With no transcription at all, the third entry is still written, as an empty file, and
        // still counted among the 3.
        files[2].transcription.reset();

        QCOMPARE(BatchExport::writeExports(dir.path(), files, ExportFormat::srt), 3);
        QCOMPARE(readAll(dir.filePath("a.srt")),
                 QString::fromUtf8("1\n00:00:00,000 --> 00:00:01,500\n日本語のテキスト\n").toUtf8());
        QCOMPARE(readAll(dir.filePath("a (2).srt")),
                 QByteArray("1\n00:00:01,000 --> 00:00:02,000\nsecond\n"));
        QCOMPARE(readAll(dir.filePath("talk.part1.srt")), QByteArray());

        QCOMPARE(BatchExport::writeExports(dir.path(), files, ExportFormat::vtt), 3);
        QCOMPARE(readAll(dir.filePath("talk.part1.vtt")), QByteArray("WEBVTT\n"));

        QCOMPARE(BatchExport::writeExports(dir.path(), files, ExportFormat::txt), 3);
        QCOMPARE(readAll(dir.filePath("a.txt")), japanese.toUtf8()); // no BOM, no line end added
        QCOMPARE(readAll(dir.filePath("talk.part1.txt")), QByteArray());

        // A second export into the same folder replaces the files instead of adding more.
        files[0].transcription = "replaced";
        // Rewriting with the same names overwrites in place, so the folder still holds exactly
        // three text files.
        QCOMPARE(BatchExport::writeExports(dir.path(), files, ExportFormat::txt), 3);
        QCOMPARE(readAll(dir.filePath("a.txt")), QByteArray("replaced"));
        QCOMPARE(QDir(dir.path()).entryList({"*.txt"}, QDir::Files),
                 (QStringList{"a (2).txt", "a.txt", "talk.part1.txt"}));
    }

    // a (2).flac would take a (2).srt, already given to a.ogg, so it gets a second suffix. The %1
    // %2 names show that file names are used literally, not as format placeholders, and the result
    // keeps the input order.
    void nameClashesAcrossNumberedNames()
    {
        const QList<BatchFile> files{completedFile("/x/a.wav", "", {}),
                                     completedFile("/x/a.ogg", "", {}),
                                     completedFile("/x/a (2).flac", "", {}),
                                     completedFile("/x/noextension", "", {}),
                                     completedFile("/x/%1 %2.wav", "", {}),
                                     completedFile("/x/%1 %2.mp3", "", {})};
        QCOMPARE(BatchExport::targetFileNames(files, ExportFormat::srt),
                 (QStringList{"a.srt", "a (2).srt", "a (2) (2).srt", "noextension.srt",
                              "%1 %2.srt", "%1 %2 (2).srt"}));
    }

    void unwritableFileIsSkippedAndOthersStillWritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder where the export file would go cannot be replaced by a file.
        QVERIFY(QDir(dir.path()).mkdir("blocked.txt"));
        const QList<BatchFile> files{completedFile("/in/blocked.wav", "x", {}),
                                     completedFile("/in/fine.wav", "y", {})};
        // Only the entry whose target is free counts, and the blocking folder is left as it is.
        QCOMPARE(BatchExport::writeExports(dir.path(), files, ExportFormat::txt), 1);
        QCOMPARE(readAll(dir.filePath("fine.txt")), QByteArray("y"));
        QVERIFY(QFileInfo(dir.filePath("blocked.txt")).isDir());
        // A folder that does not exist gives a count of zero rather than being created.
        QCOMPARE(BatchExport::writeExports(dir.filePath("no-such-folder"), files,
                                           ExportFormat::txt),
                 0);
    }

    void fullDiskWritesNothingAndSaysSo()
    {
        // exports smaller than one write buffer: a full disk must still fail them, and leave no
        // empty file behind
        QTemporaryDir dir;
        SmallFileSystem disk(dir.filePath("disk"), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        // The disk is filled before the export, so even the first small write cannot succeed.
        disk.fill();
        const QList<BatchFile> files{completedFile("/in/a.wav", "a", {}), completedFile("/in/b.wav", "b", {})};
        QCOMPARE(BatchExport::writeExports(dir.filePath("disk"), files, ExportFormat::txt), 0);
        QVERIFY(!QFile::exists(dir.filePath("disk/a.txt")));
        QVERIFY(!QFile::exists(dir.filePath("disk/b.txt")));
    }
};

QTEST_GUILESS_MAIN(BatchExportTest)
#include "tst_BatchExport.moc"
