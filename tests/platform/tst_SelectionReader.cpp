// ctest-lock: x11keys
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include "platform/SelectionReader.h"

#include <xcb/xcb.h>

// The reader takes apart what other programs send. This test is built with AddressSanitizer
// (see tests/CMakeLists.txt), so a read past a reply's end stops it; the owners are xclip.
class SelectionReaderTest : public QObject
{
    Q_OBJECT

    // xclip owning the selection with one target; it serves until the test ends it.
    struct Owner
    {
        QProcess process;
        ~Owner()
        {
            process.kill();
            process.waitForFinished(3000);
        }
    };

    static bool own(Owner &owner, const char *selection, const QString &target, const QByteArray &bytes)
    {
        QStringList args{QStringLiteral("-quiet"), QStringLiteral("-selection"), QString::fromLatin1(selection)};
        if (!target.isEmpty())
            args << QStringLiteral("-target") << target;
        owner.process.start(QStringLiteral("xclip"), args);
        if (!owner.process.waitForStarted(5000)) {
            qWarning("xclip is missing (scripts/install-deps.sh --with-test-services)");
            return false;
        }
        owner.process.write(bytes);
        owner.process.closeWriteChannel();
        const QByteArray name = QByteArray(selection).toUpper();
        return QTest::qWaitFor([&] { return ownerOf(name.constData()) != XCB_NONE; }, 10000);
    }

    static xcb_window_t ownerOf(const char *selection)
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(selection)), selection), nullptr);
        auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const xcb_window_t window = owner ? owner->owner : XCB_NONE;
        free(owner);
        free(atom);
        xcb_disconnect(c);
        return window;
    }

    // A window of a client of its own: the test's own connection.
    struct OtherClient
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        xcb_window_t window = 0;
        OtherClient()
        {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        ~OtherClient() { xcb_disconnect(c); }
    };

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run under scripts/test-services.sh)");
    }

    // The owner offers exactly one content target: that one is read, as it was given, and nothing
    // it did not offer turns up.
    void readsWhatAForeignOwnerOffers_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("formats");
        const QByteArray japanese = QStringLiteral("日本語の文、emoji 😀").toUtf8();
        QTest::newRow("utf-8 text") << QString() << japanese << QString::fromUtf8(japanese) << QStringList();
        QTest::newRow("only text/plain;charset=utf-8")
            << QStringLiteral("text/plain;charset=utf-8") << japanese << QString::fromUtf8(japanese) << QStringList();
        QTest::newRow("rich text only") << QStringLiteral("text/html") << QByteArray("<b>bold</b>") << QString()
                                        << QStringList{QStringLiteral("text/html")};
    }
    void readsWhatAForeignOwnerOffers()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QStringList, formats);
        Owner owner;
        QVERIFY(own(owner, "clipboard", target, bytes));
        const SelectionReader::Content content =
            QCoro::waitFor(SelectionReader::readAll(SelectionReader::Selection::clipboard));
        QVERIFY(content.owned);
        QCOMPARE(content.text.value_or(QString()), text);
        QStringList names;
        for (const auto &[name, data] : content.formats) {
            names << name;
            QCOMPARE(data, bytes);
        }
        QCOMPARE(names, formats);
        const auto onlyText = QCoro::waitFor(SelectionReader::readText(SelectionReader::Selection::clipboard));
        QCOMPARE(onlyText.value_or(QString()), text);
    }

    // The text of a selection is read for a window only when the selection belongs to the program
    // of that window.
    void textForAWindowComesOnlyFromItsOwnProgram()
    {
        Owner owner;
        QVERIFY(own(owner, "primary", {}, "someone else's words"));
        const xcb_window_t ownerWindow = ownerOf("PRIMARY");
        QVERIFY(ownerWindow != XCB_NONE);
        OtherClient other;
        QCOMPARE(QCoro::waitFor(SelectionReader::readTextOf(SelectionReader::Selection::primary, other.window)),
                 std::nullopt);
        QCOMPARE(QCoro::waitFor(SelectionReader::readTextOf(SelectionReader::Selection::primary, ownerWindow)),
                 std::optional<QString>(QStringLiteral("someone else's words")));
    }
};

QTEST_MAIN(SelectionReaderTest)
#include "tst_SelectionReader.moc"
