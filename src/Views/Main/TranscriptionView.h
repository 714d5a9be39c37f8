#pragma once
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class Spinner;

// The result area of the main window: the latest transcript as selectable read-only text, or a
// spinner with the status line while a recognition runs, or a placeholder; below it Copy, Save
// and Clear. It holds no state of its own beyond what it is given.
class TranscriptionView : public QWidget
{
    Q_OBJECT
public:
    explicit TranscriptionView(QWidget *parent = nullptr);

    void setTranscribedText(const QString &text);
    void setProcessing(bool isProcessing, const QString &statusMessage);

signals:
    void copyRequested();
    void saveRequested();
    void clearRequested();

private:
    void updateContent();

    QString m_text;
    bool m_isProcessing = false;
    QStackedWidget *m_box;
    QWidget *m_processingPage;
    Spinner *m_spinner;
    QLabel *m_statusLabel;
    QPlainTextEdit *m_textView;
    QLabel *m_placeholder;
    QPushButton *m_copyButton;
    QPushButton *m_saveButton;
    QPushButton *m_clearButton;
};
