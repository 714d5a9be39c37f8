/*
 * Checks the speech model catalogue: its four entries in display order with names, descriptions
 * and size texts, the fallback to Small for any id not matched exactly, and how a byte count
 * becomes a size text around the MB/GB boundary.
 */
#include <QTest>

#include "Services/Speech/WhisperModel.h"

class WhisperModelTest : public QObject
{
    Q_OBJECT
private slots:
    void catalogueInDisplayOrder()
    {
        QStringList ids, names, sizes;
        for (const auto &m : WhisperModel::availableModels()) {
            ids << m.id;
            names << m.displayName + u'/' + m.description;
            sizes << m.sizeText();
        }
        QCOMPARE(ids, (QStringList{"openai_whisper-small", "openai_whisper-medium",
                                   "openai_whisper-large-v3_turbo", "openai_whisper-large-v3"}));
        QCOMPARE(names, (QStringList{"Small/Balanced", "Medium/High accuracy",
                                     "Large V3 Turbo/High accuracy & fast (Recommended)",
                                     "Large V3/Highest accuracy"}));
        QCOMPARE(sizes, (QStringList{"500MB", "1.5GB", "1.6GB", "3.0GB"}));
        QCOMPARE(WhisperModel::allModels().size(), 4);
    }

    void unknownIdsFallBackToSmall_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("tiny is not offered") << "openai_whisper-tiny";
        QTest::newRow("empty") << "";
        // Ids match case-sensitively: an upper-case listed id still falls back.
        QTest::newRow("case differs") << "OPENAI_WHISPER-MEDIUM";
    }
    void unknownIdsFallBackToSmall()
    {
        QFETCH(QString, id);
        QCOMPARE(WhisperModel::model(id).displayName, QStringLiteral("Small"));
    }

    void sizeTextAtTheBoundary_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Decimal units: 10^9 bytes is the first value shown in GB, with one decimal.
        QTest::newRow("10^9") << qint64(1'000'000'000) << "1.0GB";
        QTest::newRow("just below") << qint64(999'999'999) << "999MB";
        // 1,999,999 bytes is 1.999999 MB, cut to 1 rather than rounded to 2; likewise 999,999,999
        // gives 999MB.
        QTest::newRow("megabytes truncate") << qint64(1'999'999) << "1MB";
    }
    void sizeTextAtTheBoundary()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        WhisperModel m;
        m.approximateSize = bytes;
        QCOMPARE(m.sizeText(), text);
    }
};

QTEST_GUILESS_MAIN(WhisperModelTest)
#include "tst_WhisperModel.moc"
