// Jobs of the PostScript generator run in a real interpreter (Ghostscript):
// the prolog, the setup, every procedure of the generator's procset as the
// drawing code calls it, image and pattern data in each encoding, and the
// page framing in every orientation must run without a PostScript error.
// Skipped where Ghostscript is not installed (CI installs it).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/pdl/postscript/dsccheck.h"
#include "tests/pdl/postscript/pschain.h"

namespace pstest {
namespace psghostscript_test {
namespace {

// The receiving end of the tagged binary protocol: the switch and the
// quoted bytes.
std::string UnquoteBinary(const std::string& job) {
  std::string in = job.rfind("\x01M", 0) == 0 ? job.substr(2) : job;
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\x01' && i + 1 < in.size()) {
      out += static_cast<char>(in[++i] ^ 0x40);
    } else {
      out += in[i];
    }
  }
  return out;
}

struct GsResult {
  int status = -1;
  std::string out;
  std::string err;
  int pages = 0;
};

// Runs the job and renders its pages at 20 dpi (the pages must be drawn, not
// only parsed).
GsResult RunGhostscript(const std::string& job) {
  const gstest::Run run = gstest::RunGhostscript(job, "-r20 -sDEVICE=png16m", true);
  return {run.status, run.out, run.err, static_cast<int>(run.pages.size())};
}

// Only the page messages of the job may reach the interpreter's output.
bool OnlyPageMessages(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("%%[", 0) != 0) return false;
  }
  return true;
}

class GhostscriptTest : public PostScriptChain {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GHOSTSCRIPT();
    PostScriptChain::SetUp();
  }

  // A job of pages whose bodies `draw` writes through the generator's writer.
  std::string Job(const Values& job, const std::vector<Values>& pages,
                  const std::function<void(GPSWriter&, int)>& draw = nullptr) {
    NewPrinter();
    Install();
    EXPECT_EQ(Start(job), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(BeginPage(A4(), pages[i]), 0);
      if (draw) draw(Generator().Writer(), static_cast<int>(i));
      EXPECT_EQ(EndPage(), 0);
    }
    EXPECT_EQ(End(), 0);
    return Out();
  }

  void ExpectClean(const std::string& job, const std::string& name, int pages) {
    // A conforming document that leaves the interpreter's stacks as it found
    // them.
    EXPECT_EQ(Joined(DscProblems(job)), "") << name;
    std::string log;
    EXPECT_TRUE(RunsWithStacksBalanced(job, &log)) << name << "\n" << log;
    GsResult result = RunGhostscript(job);
    EXPECT_EQ(result.status, 0) << name << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << name;
    EXPECT_TRUE(OnlyPageMessages(result.out)) << name << "\n" << result.out;
    EXPECT_EQ(result.pages, pages) << name;
  }
};

void Text(GPSWriter& w, const std::string& text) { w.Append(text); }

// Every figure, state and clip procedure as the drawing code writes it.
void DrawFigures(GPSWriter& w) {
  Text(w,
       "1 AK\r\n255 0 0 H\r\n1 AK\r\n0 0 255 L\r\n5 V\r\n[]W\r\n"
       "O\r\n300 200 100 100 B\r\n"
       "O\r\n100 100 500 400 b\r\nD\r\nP\r\n"
       "1 a\r\n500 250 100 250 600 100 1000 400 b\r\nA\r\nP\r\n"
       "0 a\r\nO\r\n700 250 100 250 600 500 1000 800 b\r\nC\r\nP\r\n"
       "O\r\n700 250 100 250 100 500 500 800 b\r\nAA\r\nP\r\n"
       "O\r\n1100 100 1600 500 b\r\n120 80 d\r\nAB\r\nP\r\n"
       "0 AK\r\n128 F\r\nI\r\n"
       "O\r\n100 1000 Q\r\n3 c M 400 1000 400 1300 100 1300 N\r\nP\r\n"
       "1 AK\r\n0 128 0 L\r\n1 AH\r\n1 AI\r\n10 AJ\r\n[30 10 ]W\r\n3 V\r\n"
       "O\r\n100 1500 Q\r\n3 c BZ 200 1400 300 1600 400 1500\r\nP\r\n"
       "0 T\r\n1 T\r\n"
       "E\r\nS 100 1800 3 0 50 20 30 10 40\r\nS 100 1801 1 5 200\r\n");
  w.Call(0);
  Text(w,
       "0 U\r\n0 e\r\n2000 2000 100 2000 CB\r\n"
       "1 AK\r\n0 0 0 H\r\nO\r\n150 2050 Q\r\n300 2400 Q\r\nN\r\nP\r\n"
       "1 U\r\nO\r\n500 500 100 2000 BP\r\n500 500 700 2000 BP\r\n1 e\r\nAG\r\n"
       "O\r\n100 2000 1300 2600 b\r\nD\r\nP\r\nY\r\n"
       "170 R3\r\nO\r\n100 100 2000 3000 B\r\n204 R3\r\n1 Z\r\n0 Z\r\n"
       "BRUSH_TYPE psisfill pop\r\n");
}

// Drawing in a turned and scaled space.
void DrawTransformed(GPSWriter& w) {
  Text(w, "1 AK\r\n0 255 255 H\r\n1.5 1.5 AC\r\n30 AD\r\n10 10 AE\r\nO\r\n100 100 1000 1000 B\r\n");
}

// An RGB image in the writer's current encoding, drawn 2 x 2 pixels at 200 units.
void DrawImage(GPSWriter& w, bool runLength, int16_t decoder) {
  const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  Text(w, "1 AK\r\n100 2700 Q\r\n0 h\r\n8 i\r\n2 j\r\n2 k\r\n200 200 g\r\nAP\r\n");
  w.WriteNumber(0);
  w.WriteNumber(2);
  w.WriteNumber(runLength ? 1 : 0);
  w.WriteNumber(decoder);
  w.Call(PSToken("AQ"));
  w.WriteNumber(0);
  w.Call(PSToken("l"));
  w.BeginData(runLength, false);
  if (runLength) {
    // One literal run of twelve bytes (PackBits).
    const uint8_t head = 11;
    w.WriteData(&head, 1);
  }
  w.WriteData(pixels, sizeof pixels);
  w.EndData(runLength, true);
  w.Call(PSToken("AR"));
}

// A gray palette image and a mask drawn in the brush colour.
void DrawPaletteImages(GPSWriter& w) {
  const uint8_t palette[] = {0x00, 0xFF};
  Text(w, "400 2700 Q\r\n");
  w.WriteNumber(0);
  w.WriteNumber(8);
  w.WriteHexString(palette, 2);
  w.Call(PSToken("AL"));
  const uint8_t rows[] = {0xA0, 0x50};
  Text(w, "1 h\r\n1 i\r\n4 j\r\n2 k\r\n400 200 g\r\nAP\r\n0 2 0 ");
  w.WriteNumber(w.IsBinaryMode() ? 0 : w.IsBase85Mode() ? 2 : 1);
  w.Call(PSToken("AQ"));
  w.WriteNumber(0);
  w.Call(PSToken("l"));
  w.BeginData(false, false);
  w.WriteData(rows, 2);
  w.EndData(false, true);
  w.Call(PSToken("AR"));
  Text(w, "1 AK\r\n0 0 255 H\r\n136 R3\r\n900 2700 Q\r\n1 h\r\n1 i\r\n4 j\r\n2 k\r\n400 200 g\r\nAP\r\n0 2 0 ");
  w.WriteNumber(w.IsBinaryMode() ? 0 : w.IsBase85Mode() ? 2 : 1);
  w.Call(PSToken("AQ"));
  w.WriteNumber(0);
  w.Call(PSToken("l"));
  w.BeginData(false, false);
  w.WriteData(rows, 2);
  w.EndData(false, true);
  w.Call(PSToken("AR"));
  Text(w, "204 R3\r\n");
}

// A 2 x 2 RGB pattern in two blocks of one row, used by the brush and the pen.
void DrawPatterns(GPSWriter& w) {
  const uint8_t rows[2][6] = {{255, 0, 0, 0, 0, 0}, {0, 0, 0, 255, 0, 0}};
  const int16_t decoder = w.IsBinaryMode() ? 0 : w.IsBase85Mode() ? 2 : 1;
  for (int kind = 1; kind <= 2; ++kind) {
    Text(w, "1 AK\r\n1500 2700 Q\r\n0 h\r\n8 i\r\n0 m\r\n2 j\r\n2 k\r\n32 32 g\r\nAM\r\n");
    for (int16_t row = 0; row < 2; ++row) {
      w.WriteNumber(row);
      w.WriteNumber(1);
      w.WriteNumber(0);
      w.WriteNumber(decoder);
      w.Call(PSToken("AN"));
      w.WriteNumber(6);
      w.Call(PSToken("l"));
      w.BeginData(false, false);
      w.WriteData(rows[row], 6);
      w.EndData(false, true);
    }
    w.Call(PSToken("AO"));
    Text(w, kind == 1 ? "G\r\n" : "2 K\r\n20 V\r\n");
  }
  Text(w, "O\r\n600 600 1500 2700 B\r\n");
}

TEST_F(GhostscriptTest, PlainJob) {
  ExpectClean(Job({}, {{}, {}}), "plain", 2);
}

TEST_F(GhostscriptTest, EveryProcedureInEveryEncoding) {
  struct Case {
    const char* name;
    Values job;
  };
  const Case cases[] = {
      {"hex", {}},
      {"base85", {{580, 1}}},
      {"binary", {{574, 0}}},
  };
  for (const Case& c : cases) {
    std::string job = Job(c.job, {{}, {{265, 90}}}, [](GPSWriter& w, int) {
      DrawFigures(w);
      const int16_t decoder = w.IsBinaryMode() ? 0 : w.IsBase85Mode() ? 2 : 1;
      DrawImage(w, false, decoder);
      DrawImage(w, true, decoder);
      DrawPaletteImages(w);
      DrawPatterns(w);
      DrawTransformed(w);
    });
    if (std::string(c.name) == "binary") {
      ASSERT_EQ(job.substr(0, 2), "\x01M");
      job = UnquoteBinary(job);
    }
    ExpectClean(job, c.name, 2);
  }
}

TEST_F(GhostscriptTest, SettingsAndOrientations) {
  const Values everything = {{581, 0}, {296, 1}, {576, 1}, {575, 1}, {582, 0}, {583, 850}, {584, 150},
                             {325, 2}, {252, 1},  {253, 2}, {250, 0}, {247, 2}, {442, 1}, {578, 1}};
  std::string job = Job(everything, {{{265, 0}, {258, 1}}, {{265, 90}, {257, 2}}, {{265, 180}}, {{265, 270}}},
                        [](GPSWriter& w, int) { DrawFigures(w); });
  // Two copies of each page: the job's and then the page's copies.
  ExpectClean(job, "settings", 8);
}

TEST_F(GhostscriptTest, ErrorHandlerLoadsCleanly) {
  ExpectClean(Job({{581, 1}}, {{}}, [](GPSWriter& w, int) { DrawFigures(w); }), "handler", 1);
}

TEST_F(GhostscriptTest, ErrorHandlerPrintsTheError) {
  std::string job = Job({{581, 1}}, {{}}, [](GPSWriter& w, int) { Text(w, "nosuchprocedure\r\n"); });
  GsResult result = RunGhostscript(job);
  // The handler ends the page and prints its report on the next; the
  // interpreter's own report does not appear. The job still stops there.
  EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
  EXPECT_EQ(result.pages, 2);
  EXPECT_EQ(result.err.find("/undefined"), std::string::npos) << result.err;
}

TEST_F(GhostscriptTest, PassThroughInDefaultSpace) {
  std::string job = Job({}, {{}}, [this](GPSWriter&, int) {
    GValueAttribute space(1, 601);
    Generator().SetValueAttribute(space);
    EXPECT_EQ(PassThrough("newpath 72 72 moveto 144 144 lineto stroke\r\n"), 0);
    Generator().SetContext(GPostScript::kDriverContext);
    Generator().Writer().Append("O\r\n100 100 200 200 B\r\n");
  });
  ExpectClean(job, "passthrough", 1);
}

TEST_F(GhostscriptTest, ProcSetDownloadedAgain) {
  std::string job = Job({}, {{}}, [this](GPSWriter& w, int) {
    EXPECT_EQ(ErrorCode(Send(new GDownloadHeaderCommand(GPostScript::kHeaderWithPassThrough, 0))), 0);
    DrawFigures(w);
  });
  ExpectClean(job, "header", 1);
}

}  // namespace
}  // namespace psghostscript_test
}  // namespace pstest
