#include "AboutView.h"

#include "BuildInfo.h"

#include "Models/Constants.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/ViewStyle.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
// Forwards to ViewStyle::label; it uses ordinary, non-bold window text unless told otherwise.
QLabel *text(const QString &s, QWidget *parent, double scale, QPalette::ColorRole role = QPalette::WindowText,
             bool bold = false)
{
    return ViewStyle::label(s, parent, scale, role, bold);
}

QHBoxLayout *infoRow(const QString &name, const QString &label, const QString &value, QWidget *parent, double scale)
{
    // Stretches on both sides centre the label and value pair, and only the value label gets the
    // object name.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(text(label, parent, scale, QPalette::PlaceholderText));
    auto *v = text(value, parent, scale);
    v->setObjectName(name);
    row->addWidget(v);
    row->addStretch();
    return row;
}
} // namespace

QString AboutView::versionText(const std::optional<QString> &version, const std::optional<QString> &build)
{
    // A missing or empty part falls back to its default. No version with build "42" gives "1.2.0
    // (42)"; neither part gives "1.2.0 (1)".
    const QString v = version && !version->isEmpty() ? *version : QStringLiteral("1.2.0");
    const QString b = build && !build->isEmpty() ? *build : QStringLiteral("1");
    return QStringLiteral("%1 (%2)").arg(v, b);
}

std::optional<QString> AboutView::applicationVersion()
{
    // An empty application version becomes nullopt so that versionText's fallback applies.
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

QString AboutView::buildVersion()
{
    return QStringLiteral(TELLWICK_VERSION);
}

std::optional<QString> AboutView::applicationBuild()
{
    // The build string comes from a compile-time macro; an empty one becomes nullopt.
    const QString build = QStringLiteral(TELLWICK_BUILD);
    return build.isEmpty() ? std::nullopt : std::optional<QString>(build);
}

QString AboutView::ffmpegLicence()
{
    const QString reported = QString::fromUtf8(avformat_license());
    if (reported == QLatin1String("GPL version 2 or later"))
        return QStringLiteral("GPL-2.0-or-later");
    if (reported == QLatin1String("GPL version 3 or later"))
        return QStringLiteral("GPL-3.0-or-later");
    if (reported == QLatin1String("LGPL version 2.1 or later"))
        return QStringLiteral("LGPL-2.1-or-later");
    if (reported == QLatin1String("LGPL version 3 or later"))
        return QStringLiteral("LGPL-3.0-or-later");
    return reported;
}

QList<AboutView::Library> AboutView::libraries()
{
    // What the two rows credit: the speech models the engine runs, and what the global shortcuts
    // and their key monitors are built on.
    return {
        {QStringLiteral("Whisper"), QStringLiteral("OpenAI"), QStringLiteral("MIT")},
        {QStringLiteral("Xlib, XInput2, XTest"), QStringLiteral("X.Org Foundation"), QStringLiteral("MIT")},
    };
}

QString AboutView::otherLibrariesNotice()
{
    // %1 is filled after translation, so the translated sentence keeps the placeholder and shows
    // the licence of the linked library.
    return tr("Also built with Qt (LGPL-3.0), FFmpeg (%1), FFTW (GPL-2.0-or-later), OpenBLAS (BSD-3-Clause), "
              "QCoro (MIT) and QtKeychain (BSD-2-Clause).")
        .arg(ffmpegLicence());
}

AboutView::AboutView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    // Minimum and maximum size are both set, so the user cannot resize the view.
    setFixedSize(fixedSize);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(20);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(Symbols::bundled(QStringLiteral("waveform.circle.fill")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto *name = text(tr("Tellwick"), this, 1.6, QPalette::WindowText, true);
    name->setAlignment(Qt::AlignCenter);
    header->addWidget(name);
    auto *tagline = text(tr("Speech recognition on your own Linux desktop"), this, 0.95, QPalette::PlaceholderText);
    tagline->setObjectName(QStringLiteral("tagline"));
    tagline->setAlignment(Qt::AlignCenter);
    header->addWidget(tagline);
    root->addLayout(header);
    root->addWidget(ViewStyle::divider(this));

    auto *info = new QVBoxLayout;
    info->setSpacing(4);
    info->addLayout(infoRow(QStringLiteral("versionValue"), tr("Version:"),
                            versionText(applicationVersion(), applicationBuild()), this, 1.0));
    info->addLayout(infoRow(QStringLiteral("engineValue"), tr("Speech recognition engine:"),
                            QStringLiteral("Tellwick Whisper engine (OpenBLAS)"), this, 0.85));
    info->addLayout(infoRow(QStringLiteral("optimizationValue"), tr("Optimization:"),
                            tr("CPU, multi-threaded"), this, 0.85));
    root->addLayout(info);
    root->addWidget(ViewStyle::divider(this));

    auto *credits = new QVBoxLayout;
    credits->setSpacing(6);
    credits->addWidget(text(tr("Used Libraries"), this, 1.0, QPalette::WindowText, true));
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("librariesBox"));
    // Without WA_StyledBackground, a plain QWidget does not paint the background its style sheet
    // gives it.
    box->setAttribute(Qt::WA_StyledBackground);
    // The Base colour is read once, here, so a later palette change does not recolour the box.
    const QColor base = palette().color(QPalette::Base);
    box->setStyleSheet(QStringLiteral("QWidget#librariesBox { background: %1; border-radius: 6px; }").arg(base.name()));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    boxLayout->setSpacing(4);
    for (const Library &lib : libraries()) {
        // the name above its maker, the licence at the trailing edge
        auto *row = new QHBoxLayout;
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto *libName = text(lib.name, box, 1.0);
        libName->setObjectName(QStringLiteral("library"));
        lines->addWidget(libName);
        lines->addWidget(text(lib.maker, box, 0.85, QPalette::PlaceholderText));
        row->addLayout(lines);
        row->addStretch();
        auto *licence = text(lib.licence, box, 0.85, QPalette::PlaceholderText);
        licence->setObjectName(QStringLiteral("licence"));
        // Only the licence label gets the tertiary style; the maker line stays in placeholder
        // colour.
        ViewStyle::tertiary(licence);
        row->addWidget(licence);
        boxLayout->addLayout(row);
    }
    credits->addWidget(box);
    root->addLayout(credits);
    root->addWidget(ViewStyle::divider(this));

    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch();
    struct Link
    {
        const char *object;
        const char *title;
        const char *symbol;
        QUrl (*url)();
    };
    // QT_TR_NOOP only marks the titles for extraction. The tr call in the loop translates them at
    // run time in this class's context.
    const Link all[] = {
        {"websiteButton", QT_TR_NOOP("Official Website"), "globe", &Constants::websiteURL},
        {"helpButton", QT_TR_NOOP("Help"), "questionmark-circle", &Constants::helpURL},
        {"supportButton", QT_TR_NOOP("Support"), "envelope", &Constants::supportURL},
    };
    for (const Link &link : all) {
        auto *b = new QPushButton(Symbols::icon(QString::fromLatin1(link.symbol)), tr(link.title), this);
        b->setObjectName(QString::fromLatin1(link.object));
        b->setFlat(true);
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        b->setFont(f);
        // Only the function pointer is captured, so the lambda does not refer to the Link array,
        // which lives only while the constructor runs.
        auto url = link.url;
        // The address is computed at the moment of the click, in the user's language then.
        connect(b, &QPushButton::clicked, this, [url] { Workspace::openUrl(url()); });
        links->addWidget(b);
    }
    links->addStretch();
    root->addLayout(links);
    // This stretch takes the spare height, which pushes the footer to the bottom of the fixed-size
    // view.
    root->addStretch();

    auto *footer = new QVBoxLayout;
    footer->setSpacing(2);
    auto *notice = text(tr("© 2026 Tellwick contributors"), this, 0.85, QPalette::PlaceholderText);
    ViewStyle::tertiary(notice);
    notice->setAlignment(Qt::AlignCenter);
    footer->addWidget(notice);
    // the other libraries this build uses, with their licences
    auto *notice2 = text(otherLibrariesNotice(), this, 0.75, QPalette::PlaceholderText);
    notice2->setObjectName(QStringLiteral("otherLibraries"));
    ViewStyle::tertiary(notice2);
    notice2->setAlignment(Qt::AlignCenter);
    // Word wrap lets the long licence notice break across lines within the fixed width instead of
    // widening its row.
    notice2->setWordWrap(true);
    footer->addWidget(notice2);
    root->addLayout(footer);
}
