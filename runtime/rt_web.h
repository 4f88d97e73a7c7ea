// The runtime's web configuration page, served with cpp-httplib on the bind of KORVANE_WEBUI_BIND (127.0.0.1:11503 by
// default): adapter status, host slots, device slots, the SD folder's files with upload and delete, the boot mode and
// the console log.
//
// Interface (all under http://127.0.0.1:<port>/):
//   GET  /                 the page; it carries the session's token in <meta name="korvane-token">
//   GET  /app.js, /app.css the page's script and style (no inline script: the content policy forbids it)
//   GET  /api/status       JSON: version, host name, network, boot mode, SSID, hosts, devices, SD files, log
//   POST /api/upload?name=F[&dir=D]  body = the file's bytes; written atomically into SD (at most RT_WEB_UPLOAD_BYTES)
//   POST /api/delete       name=F[&dir=D]   deletes a regular file of the SD folder
//   POST /api/mount        slot=N&name=F[&dir=D]&mode=1|2   puts SD file D/F into device slot N (a disk image is
//                                    mounted; a cartridge image is recorded for the console's next boot)
//   (D: an optional sub-folder of SD; the folder, lobby and key routes are in rt_web_api.h)
//   POST /api/eject        slot=N    empties device slot N
//   POST /api/bootmode     mode=0|1
//
// Safety (the page is reachable from any web page in the user's browser): every request must carry a Host header of
// 127.0.0.1:<port> or localhost:<port> (a DNS-rebinding page has another host name); every POST must carry the token
// in an X-Korvane-Token header (compared in constant time; a cross-site form cannot set a header, and no CORS headers
// are ever sent, so a cross-site script cannot either), and is refused when Origin or Sec-Fetch-Site shows another
// site. File names are single plain names (no '/', no "..", no leading '.') in a sub-folder that obeys the path
// rule, checked to stay inside the SD folder.
// Refusals are 403 (421 for a foreign host) with a short text and change nothing.
//
// Connections: the public port belongs to the gate (rt_web_gate.h: header deadline, bounds per client and in all,
// accept back-off); httplib serves the requests it relays on a private Unix socket, one request per connection.
// Uploads stream into a temporary file beside the target.
//
// Threads: the gate's threads, httplib's listener thread and its worker pool; stop closes the gate first, then the
// listener, and joins them all.
#pragma once

#include <cstddef>
#include <string>

#include "rt_commands.h"

constexpr size_t RT_WEB_UPLOAD_BYTES = 16u * 1024 * 1024;  // disk images are larger than any cartridge
constexpr int RT_WEB_DEFAULT_PORT = 11503;

struct rt_web;

// Parses "host:port" (KORVANE_WEBUI_BIND). → 0 with the parts, or -1.
int rt_web_parse_bind(const std::string& bind, std::string* host, int* port);
// Binds and starts serving. → the server, or null with *error naming the address and port.
rt_web* rt_web_start(rt_state* state, const std::string& host, int port, std::string* error);
// Stops serving and frees the server. Safe with null.
void rt_web_stop(rt_web* web);
// The page's HTML around the token, its script and its style (rt_web_page.cpp).
std::string rt_web_page_html(const std::string& token);
extern const char* const rt_web_page_script;
extern const char* const rt_web_page_style;
