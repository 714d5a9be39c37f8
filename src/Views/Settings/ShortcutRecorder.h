#pragma once
#include <QWidget>
#include <functional>
#include <optional>

#include "Services/System/KeyboardShortcuts.h"

class QLabel;
class QPushButton;
class QToolButton;

// Records one key combination for a named shortcut and stores it at once. Click it, press the
// combination; the clear button removes the stored combination. While it records, the global
// shortcuts are released so that any combination, also one of ours, reaches it. Clicking again,
// Esc or leaving it ends the recording without a change. Refused with a hint, the recorder still
// recording and the old combination kept: a key without Ctrl, Alt or Super (F1-F24 aside), since
// it would be taken from every program on the desktop, and a combination that another of our own
// actions holds (ShortcutHolder), named in the hint; the name's own combination may be recorded
// again. Below it, a combination the system refused shows as unavailable with the reason, and one
// that the settings file also gives to an action ranked ahead names that action: it is left to it.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(std::optional<KeyboardShortcuts::Shortcut>)>;

    explicit ShortcutRecorder(const QString &name, ChangeAction onChange = {}, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    QString name() const { return m_name; }
    bool isRecording() const { return m_recording; }
    // The hint under the control: a refused key, or why the combination is unavailable.
    QString hint() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startRecording();
    void stopRecording();
    void store(std::optional<KeyboardShortcuts::Shortcut> shortcut);
    void refresh();
    void showHint(const QString &text);

    QString m_name;
    ChangeAction m_onChange;
    QPushButton *m_button;
    QToolButton *m_clear;
    QLabel *m_hint;
    bool m_recording = false;
};
