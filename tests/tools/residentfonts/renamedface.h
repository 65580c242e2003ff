// A copy of a TrueType file under another family name: its 'name' table is
// replaced by one that names the family (1), style "Regular" (2), full name
// (4) and PostScript name (6) in the Windows Unicode encoding, appended at the
// end of the file. An application that asks for a face the printer holds gets
// such a font from the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fonttest {

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void Append16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

inline std::vector<uint8_t> NameTable(const std::string& family) {
  std::string postscript;
  for (char c : family)
    if (c != ' ') postscript += c;
  const std::pair<uint16_t, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}, {6, postscript}};
  std::vector<uint8_t> table, strings;
  Append16(table, 0);
  Append16(table, static_cast<uint16_t>(std::size(names)));
  Append16(table, static_cast<uint16_t>(6 + 12 * std::size(names)));
  for (const auto& [id, text] : names) {
    Append16(table, 3);       // Windows
    Append16(table, 1);       // Unicode BMP
    Append16(table, 0x409);   // English (United States)
    Append16(table, id);
    Append16(table, static_cast<uint16_t>(2 * text.size()));
    Append16(table, static_cast<uint16_t>(strings.size()));
    for (char c : text) Append16(strings, static_cast<uint8_t>(c));
  }
  table.insert(table.end(), strings.begin(), strings.end());
  return table;
}

// Writes the renamed copy; false when the source is no TrueType file with a
// 'name' table.
inline bool WriteRenamedFace(const std::string& source, const std::string& family, const std::filesystem::path& out) {
  std::ifstream in(source, std::ios::binary);
  std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (font.size() < 12) return false;
  const uint16_t tables = Get16(font, 4);
  if (font.size() < 12 + 16 * size_t{tables}) return false;
  for (uint16_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * size_t{i};
    if (Get32(font, record) != 0x6E616D65) continue;  // 'name'
    while (font.size() % 4 != 0) font.push_back(0);
    const std::vector<uint8_t> name = NameTable(family);
    uint32_t sum = 0;
    std::vector<uint8_t> padded = name;
    while (padded.size() % 4 != 0) padded.push_back(0);
    for (size_t at = 0; at < padded.size(); at += 4) sum += Get32(padded, at);
    Put32(font, record + 4, sum);
    Put32(font, record + 8, static_cast<uint32_t>(font.size()));
    Put32(font, record + 12, static_cast<uint32_t>(name.size()));
    font.insert(font.end(), padded.begin(), padded.end());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
    return static_cast<bool>(file);
  }
  return false;
}

}  // namespace fonttest
