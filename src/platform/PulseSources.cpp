/*
 * Lists and looks up capture sources by running libpulse queries on a PulseConnection and waiting
 * with complete(). onSource collects each reported source into a Query, skipping monitors, and
 * signals at the end of the list. onServer fetches the default source's name, which decides
 * isDefault.
 */
#include "PulseSources.h"

#include "PulseAudioError.h"
#include "PulseConnection.h"

namespace {
struct Query
{
    PulseConnection *connection;
    QList<PulseSources::Source> sources;
    bool skipMonitors;
};

void onSource(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *q = static_cast<Query *>(data);
    // The list ends with a call that has eol set; signalling then wakes complete().
    if (eol || !info) {
        q->connection->signal();
        return;
    }
    // A monitor carries the index of its sink here; a real microphone has PA_INVALID_INDEX.
    if (q->skipMonitors && info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    PulseSources::Source s;
    s.index = info->index;
    s.name = QString::fromUtf8(info->name ? info->name : "");
    s.description = QString::fromUtf8(info->description ? info->description : "");
    s.channels = info->sample_spec.channels;
    s.rate = info->sample_spec.rate;
    q->sources.append(s);
}

void onServer(pa_context *, const pa_server_info *info, void *data)
{
    auto *q = static_cast<std::pair<PulseConnection *, QString> *>(data);
    if (info && info->default_source_name)
        q->second = QString::fromUtf8(info->default_source_name);
    q->first->signal();
}
} // namespace

QString PulseSources::defaultSourceName(PulseConnection &c)
{
    std::pair<PulseConnection *, QString> q{&c, QString()};
    PulseConnection::Lock lock(c);
    c.complete(pa_context_get_server_info(c.context(), onServer, &q));
    return q.second;
}

// Opens its own connection; a failed connection throws PulseAudioError, which yields an empty
// list.
QList<PulseSources::Source> PulseSources::list()
{
    try {
        PulseConnection c;
        const QString defaultName = defaultSourceName(c);
        Query q{&c, {}, true};
        {
            PulseConnection::Lock lock(c);
            // A cancelled query returns empty rather than a partial list.
            if (!c.complete(pa_context_get_source_info_list(c.context(), onSource, &q)))
                return {};
        }
        for (auto &s : q.sources)
            s.isDefault = !defaultName.isEmpty() && s.name == defaultName;
        return q.sources;
    } catch (const PulseAudioError &) {
        return {};
    }
}

std::optional<PulseSources::Source> PulseSources::find(PulseConnection &c, const QString &name)
{
    // Only an empty name asks for the default.
    const QString defaultName = name.isEmpty() ? defaultSourceName(c) : QString();
    const QString wanted = name.isEmpty() ? defaultName : name;
    Query q{&c, {}, true};
    PulseConnection::Lock lock(c);
    // A named monitor is skipped by onSource, so asking for one by name ends in nullopt.
    if (!wanted.isEmpty()) {
        const QByteArray utf8 = wanted.toUtf8();
        c.complete(pa_context_get_source_info_by_name(c.context(), utf8.constData(), onSource, &q));
    }
    if (q.sources.isEmpty() && name.isEmpty()) {
        // The default is a monitor of an output (or there is none): the first real microphone.
        c.complete(pa_context_get_source_info_list(c.context(), onSource, &q));
    }
    if (q.sources.isEmpty())
        return std::nullopt;
    // For an explicit name defaultName is empty, so isDefault stays false even when that source is
    // the server's default.
    q.sources.first().isDefault = !defaultName.isEmpty() && q.sources.first().name == defaultName;
    return q.sources.first();
}
