#include "X11Clients.h"

#include <cstdlib>
#include <xcb/res.h>
#include <xcb/xcb.h>

X11Clients::X11Clients(xcb_connection_t *connection) : m_c(connection)
{
    if (const xcb_setup_t *setup = xcb_get_setup(m_c))
        m_mask = setup->resource_id_mask;
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(m_c, &xcb_res_id);
    m_resourceExtension = res && res->present;
}

bool X11Clients::sameProgram(quint32 a, quint32 b)
{
    if (!a || !b)
        return false;
    if ((a & ~m_mask) == (b & ~m_mask))
        return true;
    const auto first = localProcess(a);
    return first && first == localProcess(b);
}

std::optional<qint64> X11Clients::localProcess(quint32 resource)
{
    if (!m_resourceExtension || !resource)
        return std::nullopt;
    const xcb_res_client_id_spec_t spec{resource, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto *reply = xcb_res_query_client_ids_reply(m_c, xcb_res_query_client_ids(m_c, 1, &spec), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<qint64> pid;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            pid = qint64(*xcb_res_client_id_value_value(it.data));
    }
    free(reply);
    return pid;
}
