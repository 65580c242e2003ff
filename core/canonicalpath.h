// A path with links, "." and ".." resolved, as the file system sees it now.
#pragma once

#include <string>

// Empty when the path does not exist or cannot be resolved.
std::string CanonicalPath(const std::string& path);
