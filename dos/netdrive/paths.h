// netdrive paths: a DOS path below the mapped drive's root (for example \DIR\FILE.EXT) turned into a URL below the
// share: "\" becomes "/", letters are lower-cased, "." components are dropped and ".." goes up one level but never
// above the share root, and the result is the volume, the current directory when the path is relative, and the
// path, cut to 256 characters.
#pragma once

#include <string>

// volume: the share URL without a trailing "/"; current: the current directory below the share ("" = its root).
std::string netdrive_path_to_url(const std::string& volume, const std::string& current, const std::string& dos_path);
