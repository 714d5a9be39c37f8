/*
 * Builds a stacked box with three pages (spinner with status, read-only text, placeholder) and a
 * centred row of Copy, Save and Clear buttons whose clicks are forwarded as signals. Both setters
 * store their input and end in updateContent. That method picks the page, with processing taking
 * precedence over text, and enables the buttons from the text alone.
 */
#include "TranscriptionView.h"

#include "Models/TextTools.h"
#include "Views/Main/Spinner.h"
#include "Views/Main/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TranscriptionView::TranscriptionView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);

    m_box = new QStackedWidget(this);
    m_box->setObjectName(QStringLiteral("transcriptBox"));
    m_box->setMinimumHeight(80);
    QColor bg = palette().color(QPalette::Base);
    // The box is the base colour at half opacity with a faint border and rounded corners. The
    // object-name selector keeps the rule off the pages inside.
    m_box->setStyleSheet(QStringLiteral("QStackedWidget#transcriptBox { background: rgba(%1,%2,%3,0.5); "
                                        "border: 1px solid rgba(0,0,0,0.06); border-radius: 8px; }")
                             .arg(bg.red()).arg(bg.green()).arg(bg.blue()));

    m_processingPage = new QWidget(m_box);
    auto *processing = new QHBoxLayout(m_processingPage);
    processing->setContentsMargins(10, 10, 10, 10);
    processing->setSpacing(8);
    m_spinner = new Spinner(14, m_processingPage);
    m_statusLabel = new QLabel(m_processingPage);
    m_statusLabel->setObjectName(QStringLiteral("processingStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    processing->addWidget(m_spinner);
    processing->addWidget(m_statusLabel, 1);
    // Top alignment keeps the spinner and status at the top of a tall box.
    processing->setAlignment(Qt::AlignTop);

    m_textView = new QPlainTextEdit(m_box);
    m_textView->setObjectName(QStringLiteral("transcriptText"));
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setFrameShape(QFrame::NoFrame);
    // An always-present scroll bar keeps the text width fixed, so long text doesn't rewrap when it
    // starts to scroll.
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 6px; }"));

    m_placeholder = new QLabel(tr("Transcribed text will appear here..."), m_box);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setMargin(10);
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);

    m_box->addWidget(m_processingPage);
    m_box->addWidget(m_textView);
    m_box->addWidget(m_placeholder);
    layout->addWidget(m_box, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Each button gets an object name, a 12-pixel icon and a font at 85% of the default, and is
    // appended to the row; the stretches on both sides keep the three centred.
    auto makeButton = [this, buttons](const QString &name, const QString &title, const QString &symbol) {
        auto *b = new QPushButton(Symbols::icon(symbol), title, this);
        b->setObjectName(name);
        b->setIconSize(QSize(12, 12));
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        b->setFont(f);
        buttons->addWidget(b);
        return b;
    };
    buttons->addStretch();
    m_copyButton = makeButton(QStringLiteral("copyButton"), tr("Copy"), QStringLiteral("doc-on-doc"));
    m_saveButton = makeButton(QStringLiteral("saveButton"), tr("Save"), QStringLiteral("square-and-arrow-down"));
    m_clearButton = makeButton(QStringLiteral("clearButton"), tr("Clear"), QStringLiteral("trash"));
    buttons->addStretch();
    // The platform's standard Copy and Save key sequences click these buttons.
    m_copyButton->setShortcut(QKeySequence::Copy);
    m_saveButton->setShortcut(QKeySequence::Save);
    layout->addLayout(buttons);

    connect(m_copyButton, &QPushButton::clicked, this, &TranscriptionView::copyRequested);
    connect(m_saveButton, &QPushButton::clicked, this, &TranscriptionView::saveRequested);
    connect(m_clearButton, &QPushButton::clicked, this, &TranscriptionView::clearRequested);
    // Runs once at construction, so the empty text shows the placeholder and the buttons start
    // disabled.
    updateContent();
}

void TranscriptionView::setTranscribedText(const QString &text)
{
    m_text = text;
    // The editor is reset only when its text differs, so repeating the same text keeps the
    // reader's selection and scroll position.
    if (m_textView->toPlainText() != text)
        m_textView->setPlainText(text);
    updateContent();
}

void TranscriptionView::setProcessing(bool isProcessing, const QString &statusMessage)
{
    m_isProcessing = isProcessing;
    // The status text is stored even when processing ends; it just isn't the page shown then.
    m_statusLabel->setText(statusMessage);
    updateContent();
}

void TranscriptionView::updateContent()
{
    if (m_isProcessing)
        m_box->setCurrentWidget(m_processingPage);
    else if (!m_text.isEmpty())
        m_box->setCurrentWidget(m_textView);
    else
        m_box->setCurrentWidget(m_placeholder);
    // A transcript of only blanks has nothing worth copying, saving or clearing.
    const bool any = !TextTools::trimmingWhitespaceAndNewlines(m_text).isEmpty();
    m_copyButton->setEnabled(any);
    m_saveButton->setEnabled(any);
    m_clearButton->setEnabled(any);
}
