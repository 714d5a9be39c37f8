#include <QTest>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "Services/System/TerminalEmulators.h"

using Keys = TerminalEmulators::PasteKeys;
Q_DECLARE_METATYPE(TerminalEmulators::PasteKeys)

class TerminalEmulatorsTest : public QObject
{
    Q_OBJECT
private slots:
    void pasteKeysByWindow_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("klass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("ptyMaster");
        QTest::addColumn<Keys>("keys");
        // xterm and rxvt paste PRIMARY with Shift+Insert out of the box
        QTest::newRow("xterm") << "xterm" << "XTerm" << "xterm" << true << Keys::shiftInsert;
        QTest::newRow("urxvt") << "urxvt" << "URxvt" << "" << false << Keys::shiftInsert;
        QTest::newRow("xterm renamed by -class") << "xterm" << "Build" << "xterm" << true << Keys::shiftInsert;
        // classes that a list of exact spellings used to miss
        QTest::newRow("lxterminal") << "lxterminal" << "Lxterminal" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("mate-terminal") << "mate-terminal" << "Mate-terminal" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("wezterm") << "org.wezfurlong.wezterm" << "org.wezfurlong.wezterm" << "" << false
                                 << Keys::ctrlShiftV;
        QTest::newRow("gnome console") << "kgx" << "kgx" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("st") << "st" << "st-256color" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("qterminal") << "qterminal" << "QTerminal" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("foot") << "foot" << "foot" << "" << false << Keys::ctrlShiftV;
        QTest::newRow("ghostty") << "ghostty" << "com.mitchellh.ghostty" << "" << false << Keys::ctrlShiftV;
        // by the executable when the class is unusual
        QTest::newRow("konsole by executable") << "" << "" << "konsole" << true << Keys::ctrlShiftV;
        // an unlisted program that runs programs on a pseudo-terminal, a terminal or an editor
        // with a terminal panel: the key that pastes in both
        QTest::newRow("unlisted terminal") << "myterm" << "Myterm" << "myterm" << true << Keys::shiftInsert;
        QTest::newRow("editor with a terminal panel") << "geany" << "Geany" << "geany" << true << Keys::shiftInsert;
        QTest::newRow("editor") << "mousepad" << "Mousepad" << "mousepad" << false << Keys::ctrlV;
        QTest::newRow("name only contains a terminal's") << "xtermview" << "Stats" << "notkitty" << false << Keys::ctrlV;
        QTest::newRow("nothing known") << "" << "" << "" << false << Keys::ctrlV;
    }
    void pasteKeysByWindow()
    {
        QFETCH(QString, instance);
        QFETCH(QString, klass);
        QFETCH(QString, executable);
        QFETCH(bool, ptyMaster);
        QFETCH(Keys, keys);
        QCOMPARE(TerminalEmulators::pasteKeys({instance, klass, executable, ptyMaster}), keys);
    }

    // The general rule reads the process's open files: a real pseudo-terminal master counts.
    void pseudoTerminalMasterIsSeen()
    {
        QVERIFY(!TerminalEmulators::holdsPtyMaster(getpid()));
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(TerminalEmulators::holdsPtyMaster(getpid()));
        close(master);
        QVERIFY(!TerminalEmulators::holdsPtyMaster(getpid()));
    }
};

QTEST_GUILESS_MAIN(TerminalEmulatorsTest)
#include "tst_TerminalEmulators.moc"
