// Host slots that name a server instead of a folder (see rt_url.h): which names qualify, and the two things the
// CONFIG client does with such a slot — list one of its folders and fetch a cartridge image to boot.
//
// A server slot's name is "scheme://[user@]host[:port][/path]" with scheme ftp, sftp, http or https (any case), in
// the 31 bytes a slot holds. A password never goes into the name, as the name is saved to kvconfig.ini and shown by
// the CONFIG client and the web page: it comes from the .netrc file <data folder>/netrc (libcurl's format, "machine
// HOST login USER password SECRET"), which the user keeps, so a server can be browsed with a login the runtime
// never writes anywhere. HTTP(S) folders list what the server's own folder page links to.
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rt_files.h"
#include "rt_url.h"
#include "rt_url_transfer.h"

namespace {

constexpr uint8_t result_done = 1;
constexpr uint8_t result_refused = 144;
constexpr uint8_t result_bad_url = 165;

struct host_scheme {
    const char* prefix;
    rt_scheme scheme;
};
constexpr host_scheme host_schemes[] = {{"ftp://", rt_scheme::ftp},
                                        {"sftp://", rt_scheme::sftp},
                                        {"http://", rt_scheme::http},
                                        {"https://", rt_scheme::http}};

// The scheme a slot name starts with, or nullptr.
const host_scheme* scheme_of(const std::string& name) {
    for (const host_scheme& s : host_schemes) {
        size_t n = std::strlen(s.prefix);
        if (name.size() <= n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == s.prefix[i];
        if (same) return &s;
    }
    return nullptr;
}

// The slot's URL with a lower-case scheme and a trailing '/', plus `path` below it (checked by the path rule).
bool server_url(const std::string& host, const std::string& path, bool folder, std::string* url) {
    const host_scheme* scheme = scheme_of(host);
    if (scheme == nullptr || !rt_server_host_name_ok(host) || !rt_relative_path_ok(path)) return false;
    std::string base = std::string(scheme->prefix) + host.substr(std::strlen(scheme->prefix));
    if (base.back() != '/') base += '/';
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    // Names such as "Game [megacart].rom" travel percent-encoded; the '/' between folders stays.
    std::string encoded;
    for (char c : trimmed) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::strchr("-._~/", c) != nullptr) {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", u);
            encoded += escape;
        }
    }
    *url = base + encoded + (folder && !trimmed.empty() ? "/" : "");
    return true;
}

rt_transfer_context context_for(const std::string& data_dir, const std::atomic<bool>* stopping, long deadline_ms) {
    return rt_transfer_context{nullptr, nullptr, stopping, data_dir + "/netrc", deadline_ms};
}

}  // namespace

bool rt_host_names_server(const std::string& name) {
    return scheme_of(name) != nullptr;
}

bool rt_server_host_name_ok(const std::string& name) {
    const host_scheme* scheme = scheme_of(name);
    if (scheme == nullptr || name.size() >= static_cast<size_t>(RT_HOST_NAME_BYTES)) return false;
    std::string rest = name.substr(std::strlen(scheme->prefix));
    size_t slash = std::min(rest.find('/'), rest.size());
    std::string authority = rest.substr(0, slash);
    size_t at = authority.rfind('@');
    // user@host only: a password would be saved and shown with the name.
    if (authority.empty() || (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)) {
        return false;
    }
    if (at != std::string::npos && (at == 0 || at + 1 == authority.size())) return false;
    std::string path = rest.substr(slash);
    while (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    bool safe = std::none_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x21 || u == 0x7F || c == '"' || c == '\\';
    });
    return safe && rt_relative_path_ok(path);
}

uint8_t rt_server_host_list(const std::string& host, const std::string& path, const std::string& filter,
                            const std::string& data_dir, const std::atomic<bool>* stopping,
                            std::vector<std::string>* entries) {
    std::string url;
    if (!server_url(host, path, true, &url)) return result_bad_url;
    std::string body;
    uint8_t result = rt_transfer_get(context_for(data_dir, stopping, RT_TRANSFER_QUICK_MS), url, &body);
    if (result != result_done) return result;
    std::vector<rt_listed_entry> listed = scheme_of(host)->scheme == rt_scheme::http
                                              ? rt_parse_index_page(body)
                                              : rt_parse_long_lines(body, static_cast<int64_t>(time(nullptr)));
    std::vector<std::string> folders, files;
    for (const rt_listed_entry& entry : listed) {
        if (entry.name.empty() || entry.name[0] == '.' || !rt_relative_path_ok(entry.name)) continue;
        if (entry.folder) {
            folders.push_back(entry.name + "/");
        } else if (filter.empty() || fnmatch(filter.c_str(), entry.name.c_str(), FNM_CASEFOLD) == 0) {
            files.push_back(entry.name);
        }
    }
    std::sort(folders.begin(), folders.end(), rt_natural_less);
    std::sort(files.begin(), files.end(), rt_natural_less);
    *entries = std::move(folders);
    entries->insert(entries->end(), files.begin(), files.end());
    return result_done;
}

uint8_t rt_server_host_fetch(const std::string& host, const std::string& file, const std::string& data_dir,
                             const std::atomic<bool>* stopping, std::string* bytes) {
    std::string url;
    if (file.empty() || !server_url(host, file, false, &url)) return result_bad_url;
    uint8_t result = rt_transfer_get(context_for(data_dir, stopping, RT_TRANSFER_IMAGE_MS), url, bytes);
    if (result == result_done && bytes->size() > RT_MAX_IMAGE_BYTES) return result_refused;
    return result;
}
