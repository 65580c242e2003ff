/*
 * Walks the font directories and asks FreeType for the family name of the first face in each font
 * file. The set merges files that share a family and sorts the names. A file or directory that
 * cannot be read is skipped, so trouble shortens the list instead of raising an error.
 */
#include "platform/os/fontfamilies.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FontDirectories() {
  std::vector<fs::path> directories;
  // Only absolute paths count. If this names the same place as the HOME entry below, it is walked
  // twice and the set absorbs the repeats.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    directories.emplace_back(fs::path(data) / "fonts");
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    directories.emplace_back(fs::path(home) / ".local/share/fonts");
    directories.emplace_back(fs::path(home) / ".fonts");
  }
  directories.emplace_back("/usr/local/share/fonts");
  directories.emplace_back("/usr/share/fonts");
  return directories;
}

bool IsFontFile(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".pfb";
}

}  // namespace

std::set<std::string> EnumFontFamilyNames() {
  std::set<std::string> names;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return names;
  for (const fs::path& directory : FontDirectories()) {
    std::error_code error;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
    // A missing directory sets the error at construction, so the loop body never runs for it.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error) || !IsFontFile(it->path())) continue;
      FT_Face face = nullptr;
      if (FT_New_Face(library, it->path().c_str(), 0, &face) != 0) continue;
      if (face->family_name != nullptr) names.insert(face->family_name);
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
  return names;
}
