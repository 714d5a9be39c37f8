/*
 * Checks the model constants: how the site language code is picked from a list of preferred
 * languages, that the website, help and support addresses are built on that code, and how the data
 * folder under XDG_DATA_HOME is found or made. Each folder test first points XDG_DATA_HOME at a
 * fresh temporary directory and only then calls appSupportDirectory, so every run starts from an
 * empty home.
 */
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Models/Constants.h"

class ConstantsTest : public QObject
{
    Q_OBJECT
private slots:
    // Only the first preferred language decides: "en-JP" ahead of "ja-JP" gives "en". The region
    // is dropped, the match is case-sensitive ("JA" gives "en"), and any other language or an
    // empty list falls back to "en".
    void webLanguageCode_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("code");
        QTest::newRow("ja-JP") << QStringList{"ja-JP", "en-US"} << "ja";
        QTest::newRow("ja") << QStringList{"ja"} << "ja";
        QTest::newRow("en-JP") << QStringList{"en-JP", "ja-JP"} << "en";
        QTest::newRow("jv") << QStringList{"jv"} << "en";
        QTest::newRow("upper-case JA") << QStringList{"JA"} << "en";
        QTest::newRow("none") << QStringList{} << "en";
    }
    void webLanguageCode()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, code);
        QCOMPARE(Constants::webLanguageCode(languages), code);
    }

    void webAddresses()
    {
        // The overload without arguments uses the system's languages, so the expected base is
        // built from the same call and the test holds in any locale.
        const QString base = QStringLiteral("https://tellwick.example/") + Constants::webLanguageCode();
        QCOMPARE(Constants::websiteURL(), QUrl(base + "/"));
        QCOMPARE(Constants::helpURL(), QUrl(base + "/help.html"));
        QCOMPARE(Constants::supportURL(), QUrl(base + "/support.html"));
        QVERIFY(Constants::helpURL().isValid());
    }

    void dataFolderIsCreatedOnDemand()
    {
        QTemporaryDir home;
        // The "share" subfolder does not exist yet, so the call has to create the folder and any
        // missing parents.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/share"));
        const QString expected = home.path() + "/share/Tellwick";
        QCOMPARE(Constants::appSupportDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // A second call, with the folder already there, returns the same path.
        QCOMPARE(Constants::appSupportDirectory(), expected);
    }

    void fileInThePlaceOfTheFolderIsLeftAlone()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        QFile file(home.path() + "/Tellwick");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // A plain file already stands where the folder goes: the path still comes back, and the
        // file keeps its one byte instead of being replaced by a folder.
        QCOMPARE(Constants::appSupportDirectory(), home.path() + "/Tellwick");
        QVERIFY(QFileInfo(file.fileName()).isFile());
        QCOMPARE(QFileInfo(file.fileName()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(ConstantsTest)
#include "tst_Constants.moc"
