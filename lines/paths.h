// Small helpers for byte-string paths: their folder and name, and where a chain of symbolic links
// leads.
#pragma once

#include <string>

namespace tovrin {

// The folder part of `path` ("." when there is none) and its last component.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Follows symbolic links from `path` until a path that is not a link; that path may not exist.
// Gives false for a loop, a chain of more than 40 links, or a link that cannot be read.
bool ResolveLinks(const std::string& path, std::string& resolved);

}  // namespace tovrin
