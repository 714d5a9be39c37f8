#include <QTest>
#include <QUrl>

#include "DesktopOpener.h"
#include "Services/System/VoiceSearchService.h"
#include "TestAwait.h"

// Pages are opened by the real xdg-open in a stand-in browser that records them (DesktopOpener).
class VoiceSearchServiceTest : public QObject
{
    Q_OBJECT

private slots:

    void phrases_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("query"); // "" for no search
        QTest::newRow("について詳しく調べてください") << "量子コンピュータについて詳しく調べてください" << "量子コンピュータ";
        QTest::newRow("を検索して") << "東京の天気を検索して。" << "東京の天気";
        QTest::newRow("でググって") << "レシピでググって" << "レシピ";
        QTest::newRow("について…を調べて goes to pattern 4") << "AIについて最新情報を調べて" << "AIについて最新情報";
        QTest::newRow("について教えて") << "富士山について教えてください" << "富士山";
        QTest::newRow("って何 with fullwidth question mark") << "ブロックチェーンって何？" << "ブロックチェーン";
        QTest::newRow("とは with fullwidth question mark") << "形態素解析とは？" << "形態素解析";
        QTest::newRow("search, double spaces") << "Search  for  widgets " << "widgets";
        QTest::newRow("search without for") << "search rust traits" << "rust traits";
        QTest::newRow("search for alone searches for 'for'") << "Search for" << "for";
        QTest::newRow("look up") << "look up the weather" << "the weather";
        QTest::newRow("look up alone") << "Look up " << "";
        QTest::newRow("google") << "Google C++ compiler" << "C++ compiler";
        QTest::newRow("earlier pattern wins") << "Google C++ とは" << "Google C++";
        QTest::newRow("capital verb") << "SEARCH for x" << "";
        QTest::newRow("searching") << "Searching things" << "";
        QTest::newRow("punctuation only") << "。！？" << "";
        QTest::newRow("plain dictation") << "今日は良い天気です。" << "";
    }
    void phrases()
    {
        QFETCH(QString, spoken);
        QFETCH(QString, query);
        const DesktopOpener opener(DesktopOpener::Setup::browserOpens);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        const auto result = TestAwait::result(VoiceSearchService::detectAndSearch(spoken));
        QCOMPARE(result.matched, !query.isEmpty());
        QCOMPARE(result.query, query.isEmpty() ? std::nullopt : std::optional<QString>(query));
        QCOMPARE(opener.addresses().size(), query.isEmpty() ? 0 : 1);
        QCOMPARE(result.errorMessage, std::nullopt);
    }

    // A page the desktop could not open is told as the launcher tells a target it could not open,
    // with why: no xdg-open at all, or xdg-open's own failure (3: nothing took the address, 4: the
    // program that took it failed).
    void pageThatDoesNotOpen_data()
    {
        QTest::addColumn<DesktopOpener::Setup>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no xdg-open") << DesktopOpener::Setup::none << "開くアプリケーションがありません";
        QTest::newRow("xdg-open exits 3") << DesktopOpener::Setup::browserFails << "開くアプリケーションがありません";
        QTest::newRow("xdg-open exits 4") << DesktopOpener::Setup::defaultApplicationFails
                                          << "開いたアプリケーションが失敗しました";
    }
    void pageThatDoesNotOpen()
    {
        QFETCH(DesktopOpener::Setup, setup);
        QFETCH(QString, reason);
        const DesktopOpener opener(setup);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        const QString message =
            QStringLiteral("起動失敗: 開けませんでした: https://www.google.com/search?q=cats（%1）").arg(reason);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Google検索を開けませんでした: <4 characters>（%1）").arg(reason)));
        const auto result = TestAwait::result(VoiceSearchService::detectAndSearch(QStringLiteral("Search for cats.")));
        QVERIFY(result.matched);
        QCOMPARE(result.query, std::optional<QString>(QStringLiteral("cats")));
        QCOMPARE(result.errorMessage, std::optional<QString>(message));
    }

    // An xdg-open still running after its first seconds waits for the browser it started (as in
    // a generic session): the page counts as opened, and both go on running on their own, out of
    // this program's terminal session and output.
    void browserThatStaysOpen()
    {
        const DesktopOpener opener(DesktopOpener::Setup::browserStaysOpen);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        const auto result = TestAwait::result(VoiceSearchService::detectAndSearch(QStringLiteral("Search for cats.")));
        QCOMPARE(result.errorMessage, std::nullopt);
        // on a busy machine xdg-open may start the browser only after that time
        QTRY_COMPARE_WITH_TIMEOUT(opener.addresses(), QStringList{QStringLiteral("https://www.google.com/search?q=cats")},
                                  20000);
        QCOMPARE(opener.notOnItsOwn(), QString());
    }

    void queryIsEncodedStrictly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plus signs") << "C++" << QByteArray("C%2B%2B");
        QTest::newRow("ampersand, hash, percent") << "a&b #1 100%" << QByteArray("a%26b%20%231%20100%25");
        QTest::newRow("japanese and spaces") << "東京 天気" << QByteArray("%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97");
        QTest::newRow("equals and question mark") << "x=1?" << QByteArray("x%3D1%3F");
    }
    void queryIsEncodedStrictly()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, encoded);
        const DesktopOpener opener(DesktopOpener::Setup::browserOpens);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        TestAwait::result(VoiceSearchService::openSearch(query));
        QCOMPARE(opener.addresses().size(), 1);
        const QUrl opened(opener.addresses().first(), QUrl::StrictMode);
        QCOMPARE(opened.toEncoded(), "https://www.google.com/search?q=" + encoded);
        QCOMPARE(QUrl::fromPercentEncoding(opened.query(QUrl::FullyEncoded).mid(2).toUtf8()), query);
    }
};

QTEST_MAIN(VoiceSearchServiceTest)
#include "tst_VoiceSearchService.moc"
