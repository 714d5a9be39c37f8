#pragma once
#include <QtGlobal>
#include <optional>

typedef struct xcb_connection_t xcb_connection_t;

// Which program an X resource (a window) belongs to, asked over the caller's xcb connection. The
// X server gives each connection a range of resource ids (the bits outside resource_id_mask are
// the connection's own), and the X-Resource extension names the process behind a local
// connection. Two windows belong to one program when one connection made both, or when two
// connections of one local process made them (some programs keep a connection of their own for
// the clipboard).
class X11Clients
{
public:
    explicit X11Clients(xcb_connection_t *connection);

    bool sameProgram(quint32 a, quint32 b);
    // The process of the local client that made the resource; none for a remote client, a
    // resource that is gone, or a server without X-Resource.
    std::optional<qint64> localProcess(quint32 resource);

private:
    xcb_connection_t *m_c;
    quint32 m_mask = 0;
    bool m_resourceExtension = false;
};
