// The form store's PostScript run by a real interpreter. Ghostscript has no
// printer disk, so its RAM device stands in for it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "winnt/formstore.h"

namespace {

// Runs one whole job through Ghostscript: a form holding a single line is stored, placed, shown,
// looked up, deleted and looked up again. Replace changes the device name in the finished job, so
// the store's text builders run as they are and each path in the job moves to the RAM device
// together.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(FormStoreGhostscript, FormIsStoredPlacedAndDeleted) {
  GFormStore::Record record;
  record.name = "LOGO";
  record.intent = 1;
  const int16_t box[4] = {0, 0, 612, 792};
  std::copy(box, box + 4, record.box);
  // Moves the line from (100,100)-(300,300) to (172.5,64)-(372.5,264); the expected box is that
  // span widened by the stroke.
  const float matrix[6] = {1, 0, 0, 1, 72.5f, -36};
  std::copy(matrix, matrix + 6, record.matrix);
  // status leaves four values under true for a file that exists, but only false otherwise, hence
  // four pops in one branch.
  const std::string exists = "(%disk0%QV_VDP1.0/LOGO.ps) status { pop pop pop pop (STORED) } { (MISSING) } ifelse =\n";
  std::string job = GFormStore::BeginFormText(record) + "newpath 100 100 moveto 300 300 lineto stroke\n" +
                    GFormStore::EndFormText() + GFormStore::PlaceFormText(record) + "showpage\n" + exists +
                    GFormStore::DeleteFormText("LOGO") + exists;
  job = Replace(job, "%disk0%", "%ram%");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const gstest::Run run = gstest::RunGhostscript(job, "-sDEVICE=bbox");
  const std::string output = run.out + run.err;
  ASSERT_EQ(run.status, 0) << output;
  ASSERT_EQ(output.find("Error"), std::string::npos) << output;
  // The stored line, moved by the placement matrix.
  EXPECT_NE(output.find("%%BoundingBox: 172 63 373 265"), std::string::npos) << output;
  EXPECT_NE(output.find("STORED\nMISSING\n"), std::string::npos) << output;
}

}  // namespace
