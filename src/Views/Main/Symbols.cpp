/*
 * Resolves a symbol name to an icon. Names are normalised to dots, then looked up in a table of
 * freedesktop names, which is used only when the current theme has that icon. Otherwise the name
 * maps to an SVG in the resources. Recoloured drawings come from an icon engine that rewrites the
 * SVG's colours and renders afresh at each requested size; they are cached by path and colour.
 * source() makes the choice that icon() follows.
 */
#include "Symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

static void initResources()
{
    // The drawings live in a static library: register them before the first lookup.
    Q_INIT_RESOURCE(resources);
}

namespace {

// "xmark-circle" and "xmark.circle" are one symbol.
QString key(const QString &name)
{
    return QString(name).replace(QLatin1Char('-'), QLatin1Char('.'));
}

QString drawingPath(const QString &name)
{
    // The static initialiser runs initResources once, on the first call, before any path is built.
    static const bool ready = (initResources(), true);
    Q_UNUSED(ready);
    // drawings that serve under a shorter name
    static const QHash<QString, QString> drawings = {
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkmark-circle")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop-circle")},
        {QStringLiteral("waveform.circle.fill"), QStringLiteral("waveform-circle")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("shippingbox")},
    };
    const QString k = key(name);
    // Names not in the table turn back into dashed file names: "doc.on.doc" becomes
    // ":/icons/doc-on-doc.svg", while "stop.circle.fill" maps to "stop-circle".
    const QString file = drawings.value(k, QString(k).replace(QLatin1Char('.'), QLatin1Char('-')));
    return QStringLiteral(":/icons/%1.svg").arg(file);
}

// A drawing with its ink recoloured, drawn afresh at every size.
class InkedDrawing : public QIconEngine
{
public:
    InkedDrawing(const QString &path, const QColor &ink)
    {
        QFile file(path);
        // A file that can't be opened leaves the drawing empty.
        if (!file.open(QIODevice::ReadOnly))
            return;
        QString svg = QString::fromUtf8(file.readAll());
        // Matches any six-digit hex colour except white, so white details stay white and all other
        // ink takes the new colour. The word boundary keeps it off longer hex runs.
        static const QRegularExpression colour(QStringLiteral("#(?!ffffff\\b)[0-9a-fA-F]{6}\\b"));
        svg.replace(colour, ink.name(QColor::HexRgb));
        m_svg = svg.toUtf8();
        // The replacement colour is written without alpha, so the ink's alpha is applied as
        // painter opacity instead.
        m_opacity = ink.alphaF();
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders in device pixels so the drawing stays sharp. For example, a 16×16 rect at ratio
        // 2 becomes a 32×32 pixmap.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setOpacity(m_opacity);
            QSvgRenderer(m_svg).render(&p, QRectF(QPointF(0, 0), size));
        }
        // Disabled, active and selected modes get the style's usual treatment of the plain
        // rendering.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    // The copy shares the SVG bytes and opacity; the private copy constructor is reachable only
    // through this method.
    QIconEngine *clone() const override { return new InkedDrawing(*this); }

private:
    InkedDrawing(const InkedDrawing &) = default;
    QByteArray m_svg;
    qreal m_opacity = 1.0;
};

} // namespace

QString Symbols::themeName(const QString &name)
{
    // Only where the freedesktop name means what the symbol means.
    static const QHash<QString, QString> theme = {
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("gear"), QStringLiteral("preferences-system")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("xmark.circle"), QStringLiteral("dialog-cancel")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-contents")},
        {QStringLiteral("envelope"), QStringLiteral("mail-message-new")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search")},
    };
    return theme.value(key(name));
}

bool Symbols::hasBundled(const QString &name)
{
    return QFile::exists(drawingPath(name));
}

QIcon Symbols::bundled(const QString &name, const QColor &ink)
{
    // Without a colour, the resource file is loaded as it is and is not cached.
    if (!ink.isValid())
        return QIcon(drawingPath(name));
    // rows of lists draw the same few symbols over and over (windows live on the main thread)
    static QHash<QString, QIcon> inked;
    const QString path = drawingPath(name);
    // The key joins path and ARGB colour, so one drawing in two colours, or at two alphas, is
    // cached twice. operator[] inserts a null icon on first use, which is filled next.
    QIcon &icon = inked[path + ink.name(QColor::HexArgb)];
    if (icon.isNull())
        icon = QIcon(new InkedDrawing(path, ink));
    return icon;
}

Symbols::Source Symbols::source(const QString &name)
{
    const QString theme = themeName(name);
    // The theme icon is used only when a mapping exists and the current theme provides it.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return Source::theme;
    return hasBundled(name) ? Source::bundled : Source::none;
}

QIcon Symbols::icon(const QString &name)
{
    if (source(name) == Source::theme)
        return QIcon::fromTheme(themeName(name));
    // In every other case the result is the uncoloured bundled drawing.
    return bundled(name);
}
