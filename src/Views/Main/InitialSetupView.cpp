/*
 * Builds the first-run screen: an icon, title and tagline, a status card, and a card describing
 * one speech model. The status card holds two alternative sets of rows, one for the finished state
 * and one for progress. A 300 ms timer calls refresh, which reads the view model, shows one set or
 * the other, and updates the status, percentage, bar and caption. The height is fixed once in the
 * constructor from the tallest state, and dragging the background moves the window through the
 * window system.
 */
#include "InitialSetupView.h"

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "Services/Speech/WhisperModel.h"
#include "Views/Main/Capsule.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/SmoothProgressBar.h"
#include "Views/Main/SymbolPulse.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Makes a named plain widget whose stylesheet fills it with the given colour, alpha included, and
// rounds its corners by 12 px. A plain QWidget paints a stylesheet background only with
// WA_StyledBackground, and the object-name selector keeps the rule off the card's children.
QWidget *card(QWidget *parent, const QColor &fill, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("QWidget#%1 { background: rgba(%2,%3,%4,%5); border-radius: 12px; }")
                         .arg(name)
                         .arg(fill.red())
                         .arg(fill.green())
                         .arg(fill.blue())
                         .arg(fill.alphaF()));
    return w;
}

// Reorders ViewStyle::label's arguments so that most calls here can leave the role and the weight
// at their defaults.
QLabel *label(const QString &text, QWidget *parent, double scale = 1.0, bool bold = false,
              QPalette::ColorRole role = QPalette::WindowText)
{
    return ViewStyle::label(text, parent, scale, role, bold);
}
} // namespace

InitialSetupView::InitialSetupView(AppState &appState, QWidget *parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("initialSetupView"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(32, 32, 32, 32);
    root->setSpacing(0);

    auto *icon = new QLabel(this);
    icon->setPixmap(Symbols::bundled(QStringLiteral("waveform-circle")).pixmap(56, 56));
    icon->setAlignment(Qt::AlignCenter);
    root->addWidget(icon);
    // The icon pulses until the model is loaded; refresh turns the pulse on and off.
    m_iconPulse = new SymbolPulse(icon);
    root->addSpacing(8);
    auto *title = label(tr("Tellwick"), this, 2.0, true);
    title->setAlignment(Qt::AlignCenter);
    root->addWidget(title);
    root->addSpacing(8);
    auto *tagline = label(tr("High-precision speech recognition AI"), this, 1.0, false, QPalette::PlaceholderText);
    tagline->setAlignment(Qt::AlignCenter);
    root->addWidget(tagline);
    root->addSpacing(24);

    auto *status = card(this, ViewStyle::withAlpha(palette().color(QPalette::Highlight), 0.06), QStringLiteral("statusCard"));
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(16, 16, 16, 16);
    statusLayout->setSpacing(12);

    m_completeRows = new QWidget(status);
    auto *complete = new QVBoxLayout(m_completeRows);
    complete->setContentsMargins(0, 0, 0, 0);
    complete->setSpacing(12);
    auto *doneRow = new QHBoxLayout;
    doneRow->setSpacing(8);
    auto *check = new QLabel(m_completeRows);
    check->setPixmap(Symbols::bundled(QStringLiteral("checkmark-circle")).pixmap(18, 18));
    doneRow->addWidget(check);
    auto *done = label(tr("Setup Complete!"), m_completeRows, 1.0, true);
    done->setObjectName(QStringLiteral("setupComplete"));
    doneRow->addWidget(done);
    doneRow->addStretch();
    complete->addLayout(doneRow);
    // A range of 0 to 1 with the value at 1 draws a full green bar for the finished state, with no
    // percentage text.
    auto *fullBar = new QProgressBar(m_completeRows);
    fullBar->setRange(0, 1);
    fullBar->setValue(1);
    fullBar->setTextVisible(false);
    fullBar->setMaximumHeight(6);
    fullBar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #2ec27e; }"));
    complete->addWidget(fullBar);
    statusLayout->addWidget(m_completeRows);

    m_progressRows = new QWidget(status);
    auto *progress = new QVBoxLayout(m_progressRows);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(12);
    auto *statusRow = new QHBoxLayout;
    // one line, cut at the end with an ellipsis
    m_status = new ElidedLabel(m_progressRows);
    QFont headline = m_status->font();
    headline.setBold(true);
    m_status->setFont(headline);
    m_status->setObjectName(QStringLiteral("setupStatus"));
    statusRow->addWidget(m_status, 1);
    m_percent = label(QString(), m_progressRows, 1.0, true, QPalette::PlaceholderText);
    m_percent->setObjectName(QStringLiteral("setupPercent"));
    statusRow->addWidget(m_percent);
    progress->addLayout(statusRow);
    m_bar = new SmoothProgressBar(m_progressRows);
    m_bar->setObjectName(QStringLiteral("setupBar"));
    progress->addWidget(m_bar);
    m_caption = label(QString(), m_progressRows, 0.85, false, QPalette::PlaceholderText);
    m_caption->setObjectName(QStringLiteral("setupCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    progress->addWidget(m_caption);
    statusLayout->addWidget(m_progressRows);
    // The note sits outside both sets of rows, so it shows in either state.
    auto *note = label(tr("This is only required for the first time"), status, 0.85);
    note->setObjectName(QStringLiteral("setupNote"));
    ViewStyle::tertiary(note);
    statusLayout->addWidget(note);
    root->addWidget(status);
    root->addSpacing(20);

    auto *model = card(this, ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.04), QStringLiteral("modelCard"));
    auto *modelLayout = new QVBoxLayout(model);
    modelLayout->setContentsMargins(16, 16, 16, 16);
    modelLayout->setSpacing(12);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *box = new QLabel(model);
    box->setPixmap(Symbols::bundled(QStringLiteral("shippingbox")).pixmap(18, 18));
    nameRow->addWidget(box);
    // The card always describes the small model, whichever is selected.
    const WhisperModel entry = WhisperModel::model(QStringLiteral("openai_whisper-small"));
    auto *modelName = label(entry.displayName, model, 1.0, true);
    modelName->setObjectName(QStringLiteral("modelName"));
    nameRow->addWidget(modelName);
    auto *size = label(entry.sizeText(), model, 0.85);
    size->setObjectName(QStringLiteral("modelSize"));
    const QColor badge = ViewStyle::withAlpha(palette().color(QPalette::PlaceholderText), 0.15);
    nameRow->addWidget(new Capsule(size, badge, QMargins(6, 2, 6, 2), model));
    nameRow->addStretch();
    modelLayout->addLayout(nameRow);
    auto *description = label(entry.description, model, 1.0, false, QPalette::PlaceholderText);
    description->setObjectName(QStringLiteral("modelDescription"));
    modelLayout->addWidget(description);
    auto *features = new QVBoxLayout;
    features->setSpacing(6);
    // QT_TR_NOOP only marks these strings for translation; tr() translates each one when its row's
    // label is made.
    for (const char *feature : {QT_TR_NOOP("Optimized for Japanese"), QT_TR_NOOP("Supports technical terminology"),
                                QT_TR_NOOP("Noise resistant")}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *mark = new QLabel(model);
        mark->setPixmap(Symbols::bundled(QStringLiteral("checkmark")).pixmap(12, 12));
        row->addWidget(mark);
        row->addWidget(label(tr(feature), model, 0.9, false, QPalette::PlaceholderText));
        row->addStretch();
        features->addLayout(row);
    }
    modelLayout->addLayout(features);
    root->addWidget(model);
    root->addStretch();

    m_timer.setInterval(300);
    // Each tick counts itself in m_refreshCounter and then rereads the view model.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_refreshCounter;
        refresh();
    });
    m_timer.start();

    // 480 wide and at least 420 high: as high as the tallest appearance (downloading, with its
    // caption) needs at the desktop's font sizes, so that no line is ever squeezed.
    m_completeRows->hide();
    // A placeholder caption makes the caption row count toward the size hint measured below, and
    // hiding the finished rows leaves only the progress rows counted. refresh then sets the real
    // caption or hides it.
    m_caption->setText(QStringLiteral("X"));
    setFixedWidth(480);
    setFixedHeight(std::max(420, root->totalSizeHint().height()));
    refresh();
}

void InitialSetupView::refresh()
{
    const MainViewModel *vm = m_appState.viewModel();
    // Once the model is loaded only the finished rows show and the pulse stops, and refresh
    // returns before touching any other part.
    const bool loaded = vm->isModelLoaded();
    m_iconPulse->setActive(!loaded);
    m_completeRows->setVisible(loaded);
    m_progressRows->setVisible(!loaded);
    if (loaded)
        return;
    // Progress counts as known only while a download runs with a value above 0. Otherwise the
    // percentage is hidden and the bar runs indeterminate, so a download reporting 0 shows the
    // moving bar.
    const bool known = vm->isModelDownloading() && vm->downloadProgress() > 0;
    const QString status = vm->statusMessage();
    m_status->setText(status); // one line: the label does not wrap
    m_percent->setVisible(known);
    // The text is set even while hidden, so it is ready when the percentage appears; 12.34 shows
    // as "12.3%".
    m_percent->setText(QString::asprintf("%.1f%%", vm->downloadProgress()));
    if (known)
        m_bar->setPercent(vm->downloadProgress());
    else
        m_bar->setIndeterminate();
    m_caption->setText(vm->downloadProgressText());
    // An empty progress text hides the caption line, so the card does not show a blank line.
    m_caption->setVisible(!vm->downloadProgressText().isEmpty());
}

void InitialSetupView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole view with the window colour so the cards sit on an opaque background.
    p.fillRect(rect(), palette().color(QPalette::Window));
}

// Only the left button starts a move, and only once the window has a native handle; the window
// system then drives the drag.
void InitialSetupView::mousePressEvent(QMouseEvent *event)
{
    // The window has no title bar: it moves by its background.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}
