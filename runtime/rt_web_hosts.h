// The web page's host-slot editor: POST /api/host slot=1-7&name=N[&mount=1] sets host slot `slot` (0-based, as the
// status JSON numbers it; slot 0, SD, is fixed) to a folder relative to the runtime root or a server
// (rt_url.h: ftp://, sftp://, http(s):// with [user@]host[:port][/path], never a password), or empties it with an
// empty name. A changed name unmounts the slot, as WRITE HOST SLOTS does; mount=1 then mounts it (a folder must
// exist inside the runtime tree; a server is asked only when used). 400 and nothing changed for a bad name, a
// password in it, or a folder that cannot be mounted. The safety rules of rt_web.h apply (Host, token, same site).
#pragma once

#include "rt_commands.h"

namespace httplib {
class Server;
}

void rt_web_add_host_routes(httplib::Server* server, rt_state* state);
