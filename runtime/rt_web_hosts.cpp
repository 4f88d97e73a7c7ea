// The web page's host-slot editor. See rt_web_hosts.h.
#include "rt_web_hosts.h"

#include <httplib.h>

#include <cstring>
#include <string>

#include "rt_files.h"
#include "rt_url.h"

namespace {

// Changes one host slot from a form post: it checks the slot and the name, edits a copy of the
// slot under state->lock, and stores and saves the copy only when every check has passed. A
// refusal at any step therefore leaves the slot as it was.
constexpr int status_bad_request = 400;

void refuse(httplib::Response& response, const char* why) {
    response.status = status_bad_request;
    response.set_content(why, "text/plain; charset=utf-8");
}

void serve_host(rt_state* state, const httplib::Request& request, httplib::Response& response) {
    std::string slot_text = request.get_param_value("slot");
    std::string name = request.get_param_value("name");
    bool mount = request.get_param_value("mount") == "1";
    // Slots count from 0 in the request and from 1 in messages, so "1" to "7" are the slots shown
    // as 2 to 8. Slot 0 is SD and is refused.
    if (slot_text.size() != 1 || slot_text[0] < '1' || slot_text[0] > '7') {
        return refuse(response, "host slots 2-8 can be changed; slot 1 is SD");
    }
    int slot = slot_text[0] - '0';
    // The name must be shorter than its array, which leaves a zero byte after it; the copy below
    // relies on this.
    if (name.size() >= static_cast<size_t>(RT_HOST_NAME_BYTES)) return refuse(response, "at most 31 characters");
    // A server name and a folder path follow different rules, so the kind of name picks both the
    // check and the message.
    if (rt_host_names_server(name) ? !rt_server_host_name_ok(name) : !rt_relative_path_ok(name)) {
        return refuse(response, rt_host_names_server(name)
                                    ? "not a server this runtime reaches, or a password in the name (keep it in netrc)"
                                    : "not a folder inside the runtime folder");
    }
    std::lock_guard<std::mutex> hold(state->lock);
    rt_host_slot changed = state->hosts[slot];
    // Clearing the whole array first removes the tail of a longer old name. Saving the same name
    // again skips this block and leaves the slot mounted if it was.
    if (name != changed.name) {
        std::memset(changed.name, 0, sizeof changed.name);
        std::memcpy(changed.name, name.data(), name.size());
        changed.mounted = false;
    }
    // Only folders are looked up on disk. A server is marked as mounted without being contacted.
    if (mount && !name.empty() && !rt_host_names_server(name)) {
        std::string folder = state->root + "/" + name;
        if (!rt_is_directory(folder) || !rt_stays_inside(state->root, folder)) {
            return refuse(response, "no such folder inside the runtime folder");
        }
    }
    if (mount && !name.empty()) changed.mounted = true;
    // Stored and saved under the same lock, so no other holder of it sees a change that has not
    // yet been passed to rt_config_save.
    state->hosts[slot] = changed;
    rt_config_save(state);
    rt_log("web: host slot %d is %s\n", slot + 1, name.empty() ? "(empty)" : name.c_str());
    response.set_content("{\"ok\":true}", "application/json");
}

}  // namespace

void rt_web_add_host_routes(httplib::Server* server, rt_state* state) {
    server->Post("/api/host", [state](const httplib::Request& rq, httplib::Response& rs) { serve_host(state, rq, rs); });
}
