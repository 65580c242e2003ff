// The form store's PostScript run by a real interpreter. Ghostscript has no
// printer disk, so its RAM device stands in for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "winnt/formstore.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs the job in Ghostscript's bounding-box device; standard output and
// error together.
bool RunGhostscript(const std::string& job, std::string* output) {
  if (system("command -v gs >/dev/null 2>&1") != 0) return false;
  char path[] = "/tmp/formstoreXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  std::ofstream(path, std::ios::binary) << job;
  const std::string command = std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox ") + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  unlink(path);
  return status == 0;
}

TEST(FormStoreGhostscript, FormIsStoredPlacedAndDeleted) {
  GFormStore::Record record;
  record.name = "LOGO";
  record.intent = 1;
  const int16_t box[4] = {0, 0, 612, 792};
  std::copy(box, box + 4, record.box);
  const float matrix[6] = {1, 0, 0, 1, 72.5f, -36};
  std::copy(matrix, matrix + 6, record.matrix);
  const std::string exists = "(%disk0%QV_VDP1.0/LOGO.ps) status { pop pop pop pop (STORED) } { (MISSING) } ifelse =\n";
  std::string job = GFormStore::BeginFormText(record) + "newpath 100 100 moveto 300 300 lineto stroke\n" +
                    GFormStore::EndFormText() + GFormStore::PlaceFormText(record) + "showpage\n" + exists +
                    GFormStore::DeleteFormText("LOGO") + exists;
  job = Replace(job, "%disk0%", "%ram%");
  std::string output;
  if (!RunGhostscript(job, &output) && output.empty()) GTEST_SKIP() << "Ghostscript is not installed";
  ASSERT_EQ(output.find("Error"), std::string::npos) << output;
  // The stored line, moved by the placement matrix.
  EXPECT_NE(output.find("%%BoundingBox: 172 63 373 265"), std::string::npos) << output;
  EXPECT_NE(output.find("STORED\nMISSING\n"), std::string::npos) << output;
}

}  // namespace
