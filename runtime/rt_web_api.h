// The web page's routes beyond slots and files: the SD folder browsed into sub-folders, the game lobby the user
// edits, the application keys cartridges keep, and the computer's network as the console uses it.
//
// Routes (the safety rules of rt_web.h apply to every one: Host header, token on POSTs, no foreign site):
//   GET  /api/folder?dir=D        JSON {dir, entries: [{name, size, dir}]}: the SD sub-folder D ("" = the top),
//                                 folders first, names in natural order; 403 for a path that is not allowed, 404 when
//                                 D is not a folder
//   POST /api/lobby  index=0-7&name=N&image=I&server=S   stores a lobby game (an empty name removes it); the image
//                                 must be a cartridge file that exists in SD (rt_appkeys.h has the rules); 400 and
//                                 nothing changed otherwise
// The status JSON gains "lobby" (8 places, null when empty), "appkeys" (every key: creator, application, key, size,
// and a printable preview) and "network" (interface, address, connected).
#pragma once

#include <string>

#include "rt_commands.h"

namespace httplib {
class Server;
}

void rt_web_add_api_routes(httplib::Server* server, rt_state* state);
// ,"lobby":[...],"appkeys":[...],"network":{...} — appended to the status object by rt_web.cpp.
std::string rt_web_api_status_json(rt_state* state);
