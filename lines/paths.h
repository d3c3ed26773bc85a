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

// A spelling of a path that does not exist yet, the same for every path that names the same
// place: dangling links at the end followed, the folder resolved by realpath.
std::string CanonicalMissingPath(std::string path);

// Whether two paths name one file. Existing files are compared by device and inode, so links and
// ".." cannot hide that they are the same; two missing ones by CanonicalMissingPath.
bool SameFile(const std::string& first, const std::string& second);

}  // namespace tovrin
