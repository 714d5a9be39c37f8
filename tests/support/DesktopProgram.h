#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real Debian program as a paste target: a terminal (xterm, lxterminal) running a shell that
// prints a line, then reads one line into a file; a GTK text field (yad --entry) that prints its
// text on Return; an editor (mousepad; geany, whose terminal panel is on out of the box) with an
// empty file it saves on Ctrl+S; or a window without any text input (xmessage). The test reads
// what arrived, and whether the shell lived.
class DesktopProgram
{
public:
    enum class Kind { xterm, lxterminal, gtkEntry, mousepad, geany, xmessage };

    explicit DesktopProgram(Kind kind, const QString &shown = {});
    ~DesktopProgram();

    // Starts the program; true once its window is the active one with the keyboard focus and, in
    // a terminal, the shell is ready to read.
    bool start();
    quint64 window() const { return m_window; }
    // Hands over what was typed or pasted: Return in terminals and text fields, Ctrl+S in editors.
    void submit();
    // The line the program received ("" until it has one).
    QString arrived();

    // Types ASCII text ("\n" is Return) with XTest.
    static void type(const QString &ascii);

private:
    QString editedFile() const;

    Kind m_kind;
    QString m_shown;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint64 m_window = 0;
};
