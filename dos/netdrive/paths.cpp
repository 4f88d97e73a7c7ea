// netdrive paths (see paths.h).
#include "dos/netdrive/paths.h"

#include <cctype>
#include <vector>

namespace {

constexpr size_t url_max_bytes = 256;

// Appends the components of `path` ("/"-separated) to `parts`, resolving "." and ".." without leaving the root.
void add_components(std::vector<std::string>& parts, const std::string& path) {
    size_t at = 0;
    // The bound is inclusive so that an empty path or a trailing "/" still gets one last pass.
    // That pass sees an empty component, which is dropped below.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
}

}  // namespace

std::string netdrive_path_to_url(const std::string& volume, const std::string& current, const std::string& dos_path) {
    std::string path;
    for (char c : dos_path)
        path += c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> parts;
    // Both calls share one list, so ".." in a relative path can climb out of `current`: "docs"
    // with "..\A.TXT" leaves just "a.txt".
    if (path.empty() || path[0] != '/') add_components(parts, current);
    add_components(parts, path);
    std::string url = volume;
    for (const std::string& part : parts)
        url += "/" + part;
    // The root is the one result ending in "/", and the redirector's is_root_url compares against
    // exactly that form.
    if (parts.empty()) url += "/";
    return url.substr(0, url_max_bytes);
}
