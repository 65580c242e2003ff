// The programs a user runs (prnhost, renderpage, prndemo, makemodel,
// longjob), run as the build made them with the arguments a user gets wrong:
// each answers --help, checks its arguments before it starts, says in words
// what is wrong (naming the value, the file, the line and the word), exits
// non-zero when it did not do all it was asked and leaves no output behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/cli/toolrun.h"

namespace {

namespace fs = std::filesystem;

// The macro has to expand to a string literal holding an absolute path. toolrun::Start builds the
// program's path from the same macro but executes it after changing into the test's directory,
// where a relative path would no longer resolve.
const std::string kBinaries = PRN_BINARY_DIR;
const std::string kSample = std::string(PRN_SOURCE_DIR) + "/tools/jobs/sample.job";

using toolrun::Outcome;
using toolrun::ReadAll;
using toolrun::RunTool;

// Each test works in a directory of its own, and Start changes into it before running a program,
// so plain names such as "state" or "out.pxl" in the arguments land beside what Write puts there.
// Expected messages often hold the absolute form of such names, which tests build from directory_
// or, in the case table, from $T. Nothing carries over from one test to the next.
class ToolsTest : public ::testing::Test {
 protected:
  // FreshDirectory puts the process id and the running test's name into the path, so tests run in
  // parallel do not meet. A failed ASSERT here keeps the test body from running, but TearDown
  // still runs and removes the directory.
  void SetUp() override {
    directory_ = toolrun::FreshDirectory("cli");
    // Without this check a program that was not built would show up only as exit status 127, from
    // the failed execv in Start's child, in every case that runs it.
    for (const char* tool : {"prnhost", "renderpage", "prndemo", "makemodel", "longjob"})
      ASSERT_TRUE(fs::exists(kBinaries + "/" + tool)) << tool << " is not built";
    // The full path is kept because the programs read it from the test's directory, not from the
    // one the test was started in.
    model_ = kBinaries + "/models/colourlaser.model";
    ASSERT_TRUE(fs::exists(model_));
  }
  // This overload throws when something cannot be removed, and a directory that is still a mount
  // point cannot be. A test that mounts inside directory_ must therefore unmount before it ends.
  void TearDown() override { fs::remove_all(directory_); }

  // Replaces a file of that name. The stream is a temporary, closed at the end of the statement,
  // so the bytes are in the file before a program is started on it. Binary mode keeps CR and LF as
  // given, which the line-ending forms rely on. Text passed as a plain C string ends at its first
  // NUL.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(directory_ / name, std::ios::binary) << text;
  }
  // The words of a case with $M (the sample model), $B (the model without a
  // duplex unit), $S (the sample job script) and $T (the test's directory)
  // put in.
  std::vector<std::string> Expand(const std::vector<std::string>& words) const {
    // One word out for each word in, in the same order; the caller that expands a single string
    // relies on that when it takes element 0.
    std::vector<std::string> out;
    // Taken by value because the marks are replaced in place; the case table itself stays as
    // written for the next use.
    for (std::string w : words) {
      // The values are known only once the fixture is set up, while the case table is built at
      // program start, hence marks in the table and values here. The marks are handled in this
      // order, so a later mark would also be found inside a value put in earlier.
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"$M", model_},
                                        {"$B", kBinaries + "/models/colourlaser-basic.model"},
                                        {"$S", kSample},
                                        {"$T", directory_.string()}}) {
        // The search goes on behind the inserted value, so a value that contained its own mark
        // could not keep the loop running. With $T standing for /tmp/x, "$T/missing" has its 2
        // characters at 0 replaced by 6, and the next search starts at 6, on "/missing".
        for (size_t at = w.find(mark); at != std::string::npos; at = w.find(mark, at + value.size()))
          w.replace(at, mark.size(), value);
      }
      out.push_back(w);
    }
    return out;
  }

  fs::path directory_;
  std::string model_;
};

// One row of the table: a program, its arguments and what must be seen afterwards. The arguments
// and the expected text go through Expand, but the name that must be absent does not, so a mark
// there would be taken literally. The expected text may stand anywhere in the stream, and an empty
// one matches whatever was said, leaving only the status to check. The last member has a default,
// so a row may leave it out.
struct Case {
  const char* name;
  const char* program;
  // The program's name is not among them; Start puts the program's path in front as argv[0].
  std::vector<std::string> args;
  // In the table 2 goes with arguments refused on their own account, including choices the printer
  // does not offer, and 1 with files, models, scripts and outputs that cannot be used. A program
  // killed by a signal gives 128 or more, and one that could not be started 126 or 127, so none of
  // these passes for an expected failure.
  int status;
  // Expected in the error stream (or, for --help, the output stream).
  const char* says;
  // A file or directory (under the test's directory) that must not exist afterwards.
  const char* absent = nullptr;
};

// Job scripts of the cases, written into the test's directory.
const std::pair<const char*, const char*> kScripts[] = {
    {"empty.job", ""},
    {"comments.job", "# nothing but a comment\n\n"},
    {"verb.job", "startdoc 7 \"Verb\"\nstartpage\nfrob 1 2\nsendpage\nenddoc\n"},
    {"startdoc.job", "startdoc 7\nstartpage\nsendpage\nenddoc\n"},
    {"text.job", "startdoc 7 \"Text\"\nstartpage\ntext DejaVuSans.ttf 100\nsendpage\nenddoc\n"},
    {"colour.job", "startdoc 7 \"Colour\"\nstartpage\nrect 1 2 3 4 fill=GG0000\nsendpage\nenddoc\n"},
    {"unended.job", "startdoc 7 \"Open\"\nstartpage\nsendpage\n"},
    {"font.job", "startdoc 7 \"Font\"\nstartpage\ntext Missing.ttf 100 0,0 \"x\"\nsendpage\nenddoc\n"},
    {"garbage.model", "this is no printer model\n"},
    {"abortonly.job", "startdoc 7 \"Dropped\"\nstartpage\nsendpage\nabortdoc\n"},
    {"wide.job", "startdoc 7 \"Wide\"\nstartpage\npolygon pen=000000 4294967896,600 900,900\nsendpage\nenddoc\n"},
    {"edge.job", "startdoc 7 \"Edge\"\nstartpage\nrect 1 2 99999999999999999999 4 fill=000000\nsendpage\nenddoc\n"},
    {"oops.job", "startdoc 7 \"Oops\"\nstartpage\nrect 1 2 3 4 fill=000000 clip=600,600,oops,900,900\nsendpage\nenddoc\n"},
    {"width.job", "startdoc 7 \"Width\"\nstartpage\nrect 1 2 3 4 pen=000000 width=-5\nsendpage\nenddoc\n"},
    {"dash.job", "startdoc 7 \"Dash\"\nstartpage\nrect 1 2 3 4 pen=000000 dash=10,x,10\nsendpage\nenddoc\n"},
    {"angle.job", "startdoc 7 \"Angle\"\nstartpage\ntext DejaVuSans.ttf 100 0,0 \"x\" angle=abc\nsendpage\nenddoc\n"},
    {"hash.job", "startdoc 7 \"Hash\"\nstartpage\nrect 600 600 900 900 fill=#FF0000  # a red square\nsendpage\nenddoc\n"},
    {"nopage.job", "startdoc 7 \"No page\"\nrect 1 2 3 4 fill=000000\nstartpage\nsendpage\nenddoc\n"},
    {"nested.job", "startdoc 7 \"Outer\"\nstartpage\nsendpage\nstartdoc 8 \"Inner\"\nenddoc\nenddoc\n"},
    {"pageopen.job", "startdoc 7 \"Open page\"\nstartpage\nenddoc\n"},
    {"bigbold.job", "startdoc 7 \"Big\"\nstartpage\ntext DejaVuSans.ttf 5000 600,6000 \"A\" bold\nsendpage\nenddoc\n"},
    {"resetinpage.job", "startdoc 7 \"Reset\"\nstartpage\nresetdc copies=2\nsendpage\nenddoc\n"},
    {"afile", "a plain file where a directory should be\n"},
    {"shortcolour.job", "startdoc 7 \"Red\"\nstartpage\nrect 600 600 900 900 fill=#F00\nsendpage\nenddoc\n"},
    {"octal.job", "startdoc 7 \"Octal\"\nstartpage\nrect 0800 0600 0900 0900 fill=000000\nsendpage\nenddoc\n"},
    {"latin1.job", "startdoc 7 \"Latin-1\"\nstartpage\ntext DejaVuSans.ttf 100 600,600 \"caf\xE9\"\nsendpage\nenddoc\n"},
    {"bigem.job", "startdoc 7 \"Big\"\nstartpage\ntext DejaVuSans.ttf 20000 600,6000 \"A\"\nsendpage\nenddoc\n"},
    // The script is checked whole before line 3 fails where it plays.
    {"laterfont.job", "startdoc 7 \"Font\"\nstartpage\ntext DejaVuSans.ttf 5000 600,6000 \"A\" bold\nsendpage\n"
                      "startpage\ntext Missing.ttf 100 0,0 \"x\"\nsendpage\nenddoc\n"},
    {"laterreset.job", "startdoc 7 \"Reset\"\nstartpage\ntext DejaVuSans.ttf 5000 600,6000 \"A\" bold\nsendpage\n"
                       "enddoc\nresetdc duplex=2 paper=20\nstartdoc 8 \"Envelope\"\nstartpage\nsendpage\nenddoc\n"},
    {"binary.model", "\x01\x7F\xFE binary data without a NUL byte\n"},
};

// Many rows use a number that a careless reading would accept. copies=4294967298 is 2^32 + 2 and
// would wrap to 2; the point 4294967896 is 2^32 + 600 and would wrap to 600. copies=01000 read as
// octal would be 512, within 1 to 999, so the refusal naming 1000 shows a decimal reading. Where
// "state" must be absent, the refusal has to come before the state directory is made. Where
// "--help" or "--output" must be absent, the option must not have been taken for an output
// directory's name.
const Case kCases[] = {
    // prnhost
    {"prnhost help", "prnhost", {"--help"}, 0, "usage: prnhost <state directory> <model file>"},
    {"prnhost help after arguments", "prnhost", {"state", "$M", "$S", "out.pxl", "-h"}, 0, "usage: prnhost", "out.pxl"},
    {"prnhost no arguments", "prnhost", {}, 2, "usage: prnhost"},
    {"prnhost too few", "prnhost", {"state", "$M"}, 2, "prnhost: too few arguments"},
    {"prnhost copies not a number", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=abc"}, 2,
     "prnhost: copies=abc: not a number from 1 to 32767", "out.pxl"},
    {"prnhost copies zero", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=0"}, 2,
     "prnhost: copies=0: not a number from 1 to 32767", "out.pxl"},
    {"prnhost paper not offered", "prnhost", {"state", "$M", "$S", "out.pxl", "paper=9999"}, 2,
     "prnhost: paper=9999 is refused by the printer; it takes paper=1, 5, 7, 9, ", "out.pxl"},
    {"prnhost duplex out of range", "prnhost", {"state", "$M", "$S", "out.pxl", "duplex=7"}, 2,
     "prnhost: duplex=7 is refused by the printer; it takes duplex=1 (one side), 2 (long edge), 3 (short edge)",
     "out.pxl"},
    {"prnhost orientation out of range", "prnhost", {"state", "$M", "$S", "out.pxl", "orientation=3"}, 2,
     "prnhost: orientation=3 is refused by the printer; it takes orientation=1 (portrait), 2 (landscape)", "out.pxl"},
    {"prnhost unknown argument", "prnhost", {"state", "$M", "$S", "out.pxl", "colour=2"}, 2,
     "prnhost: unknown argument \"colour=2\"", "out.pxl"},
    {"prnhost state directory cannot be made", "prnhost", {"afile/state", "$M", "$S", "out.pxl"}, 1,
     "prnhost: cannot make the state directory $T/afile/state: Not a directory", "out.pxl"},
    {"prnhost output directory missing", "prnhost", {"state", "$M", "$S", "missing/out.pxl"}, 1,
     "prnhost: the output directory $T/missing does not exist", "state"},
    {"prnhost output is a directory", "prnhost", {"state", "$M", "$S", "$T"}, 1,
     "prnhost: the output $T is a directory, not a file"},
    {"prnhost output cannot be created", "prnhost", {"state", "$M", "$S", "link.pxl"}, 1,
     "prnhost: $S, line 2: startdoc failed: cannot create $T/link.pxl: a symbolic link, never followed"},
    {"prnhost model missing", "prnhost", {"state", "nomodel", "$S", "out.pxl"}, 1,
     "prnhost: cannot read model $T/nomodel: No such file or directory", "out.pxl"},
    {"prnhost model unreadable", "prnhost", {"state", "garbage.model", "$S", "out.pxl"}, 1,
     "prnhost: cannot load the printer model $T/garbage.model", "out.pxl"},
    {"prnhost script missing", "prnhost", {"state", "$M", "none.job", "out.pxl"}, 1,
     "prnhost: cannot read job script none.job: No such file or directory", "out.pxl"},
    {"prnhost empty script", "prnhost", {"state", "$M", "empty.job", "out.pxl"}, 1,
     "prnhost: empty.job: no startdoc, nothing to print (the script is empty)", "out.pxl"},
    {"prnhost script of comments", "prnhost", {"state", "$M", "comments.job", "out.pxl"}, 1,
     "prnhost: comments.job: no startdoc, nothing to print (the script is empty)", "out.pxl"},
    {"prnhost unknown verb", "prnhost", {"state", "$M", "verb.job", "out.pxl"}, 1,
     "prnhost: verb.job, line 3: unknown verb \"frob\" (known: rect, polygon, bezier, text, startdoc,", "out.pxl"},
    {"prnhost missing document name", "prnhost", {"state", "$M", "startdoc.job", "out.pxl"}, 1,
     "prnhost: startdoc.job, line 1: startdoc needs <job id> \"<document name>\", found 1 word", "out.pxl"},
    {"prnhost missing text arguments", "prnhost", {"state", "$M", "text.job", "out.pxl"}, 1,
     "prnhost: text.job, line 3: text needs FILE EM X,Y \"characters\", found 2 of them", "out.pxl"},
    {"prnhost bad colour", "prnhost", {"state", "$M", "colour.job", "out.pxl"}, 1,
     "prnhost: colour.job, line 3: \"fill=GG0000\": not a colour RRGGBB", "out.pxl"},
    {"prnhost document never ended", "prnhost", {"state", "$M", "unended.job", "out.pxl"}, 1,
     "prnhost: unended.job, line 1: the document is never ended (no enddoc after it)", "out.pxl"},
    {"prnhost font missing", "prnhost", {"state", "$M", "font.job", "out.pxl"}, 1,
     "prnhost: font.job, line 3: cannot use the font \"Missing.ttf\": no such font file in "
     "/usr/share/fonts/truetype/dejavu/",
     "state"},
    {"prnhost font missing past a failing line", "prnhost", {"state", "$M", "laterfont.job", "out.pxl"}, 1,
     "prnhost: laterfont.job, line 6: cannot use the font \"Missing.ttf\"", "state"},
    {"prnhost resetdc refused past a failing line", "prnhost", {"state", "$M", "laterreset.job", "out.pxl"}, 1,
     "prnhost: laterreset.job, line 6: duplex=2 is refused by the printer with paper=20, which its duplex unit does "
     "not take (two sides need paper=1, 5, 7, 9, 11, 13); it takes duplex=1 (one side) with it", "out.pxl"},
    {"prnhost colour of three digits", "prnhost", {"state", "$M", "shortcolour.job", "out.pxl"}, 1,
     "prnhost: shortcolour.job, line 3: \"fill=#F00\": not a colour RRGGBB (six hexadecimal digits", "state"},
    {"prnhost numbers with leading zeros are decimal", "prnhost", {"state", "$M", "octal.job", "out.pxl"}, 0,
     "1 page printed to out.pxl"},
    {"prnhost text not UTF-8", "prnhost", {"state", "$M", "latin1.job", "out.pxl"}, 1,
     "prnhost: latin1.job, line 3: not UTF-8 text (byte 0xE9 at column 37; a script is UTF-8)", "state"},
    {"prnhost em past the engine's", "prnhost", {"state", "$M", "bigem.job", "out.pxl"}, 1,
     "prnhost: bigem.job, line 3: \"20000\": not an em height (pixels, from 1 to 10000)", "state"},
    {"prnhost copies past the model's most", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=1000"}, 2,
     "prnhost: copies=1000 is refused by the printer; it takes copies=1 to 999\n", "out.pxl"},
    {"prnhost copies with a leading zero", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=01000"}, 2,
     "prnhost: copies=1000 is refused by the printer; it takes copies=1 to 999\n", "out.pxl"},
    {"prnhost custom paper not offered", "prnhost", {"state", "$M", "$S", "out.pxl", "paper=256"}, 2,
     "prnhost: paper=256 is refused by the printer; it takes paper=1, 5, 7, 9, ", "out.pxl"},
    {"prnhost two-sided envelope", "prnhost", {"state", "$M", "$S", "out.pxl", "duplex=2", "paper=20"}, 2,
     "prnhost: duplex=2 is refused by the printer with paper=20, which its duplex unit does not take (two sides "
     "need paper=1, 5, 7, 9, 11, 13); it takes duplex=1 (one side) with it\n",
     "out.pxl"},
    {"prnhost two-sided envelope on the short edge", "prnhost", {"state", "$M", "$S", "out.pxl", "paper=27", "duplex=3"},
     2, "prnhost: duplex=3 is refused by the printer with paper=27, which its duplex unit does not take", "out.pxl"},
    {"prnhost two-sided A5", "prnhost", {"state", "$M", "$S", "out.pxl", "duplex=2", "paper=11"}, 0,
     "2 pages printed to out.pxl"},
    {"prnhost binary model", "prnhost", {"state", "binary.model", "$S", "out.pxl"}, 1,
     "prnhost: cannot load the printer model $T/binary.model: not a printer model file, or a damaged one\n",
     "out.pxl"},
    {"prnhost prints the sample", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=2", "duplex=3"}, 0,
     "2 pages printed to out.pxl"},
    {"prnhost copies past 32 bits", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=4294967298"}, 2,
     "prnhost: copies=4294967298: not a number from 1 to 32767", "out.pxl"},
    {"prnhost two-sided without a duplex unit", "prnhost", {"state", "$B", "$S", "out.pxl", "duplex=2"}, 2,
     "prnhost: duplex=2 is refused by the printer; it takes duplex=1 (one side)\n", "out.pxl"},
    {"prnhost only a cancelled document", "prnhost", {"state", "$M", "abortonly.job", "out.pxl"}, 0,
     "nothing printed to out.pxl: the script cancelled its document (abortdoc)", "out.pxl"},
    {"prnhost point past 32 bits", "prnhost", {"state", "$M", "wide.job", "out.pxl"}, 1,
     "prnhost: wide.job, line 3: \"4294967896,600\": out of range (positions from -134217727 to 134217727)", "out.pxl"},
    {"prnhost edge past 64 bits", "prnhost", {"state", "$M", "edge.job", "out.pxl"}, 1,
     "prnhost: edge.job, line 3: \"99999999999999999999\": out of range (positions from", "out.pxl"},
    {"prnhost word in a box", "prnhost", {"state", "$M", "oops.job", "out.pxl"}, 1,
     "prnhost: oops.job, line 3: \"clip=600,600,oops,900,900\": not a box l,t,r,b", "out.pxl"},
    {"prnhost negative pen width", "prnhost", {"state", "$M", "width.job", "out.pxl"}, 1,
     "prnhost: width.job, line 3: \"width=-5\": not a pen width from 1 to 32767", "out.pxl"},
    {"prnhost word in a dash list", "prnhost", {"state", "$M", "dash.job", "out.pxl"}, 1,
     "prnhost: dash.job, line 3: \"dash=10,x,10\": not a dash list a,b,...", "out.pxl"},
    {"prnhost angle not a number", "prnhost", {"state", "$M", "angle.job", "out.pxl"}, 1,
     "prnhost: angle.job, line 3: \"angle=abc\": not a number of degrees from -360 to 360", "out.pxl"},
    {"prnhost colour with a hash", "prnhost", {"state", "$M", "hash.job", "out.pxl"}, 0, "1 page printed to out.pxl"},
    {"prnhost drawing before a page", "prnhost", {"state", "$M", "nopage.job", "out.pxl"}, 1,
     "prnhost: nopage.job, line 2: rect outside a page (startpage first)", "state"},
    {"prnhost document inside a document", "prnhost", {"state", "$M", "nested.job", "out.pxl"}, 1,
     "prnhost: nested.job, line 4: startdoc inside the document of line 1 (enddoc or abortdoc first)", "state"},
    {"prnhost document ended with a page open", "prnhost", {"state", "$M", "pageopen.job", "out.pxl"}, 1,
     "prnhost: pageopen.job, line 3: enddoc with the page of line 2 still open (sendpage first)", "state"},
    {"prnhost resetdc inside a page", "prnhost", {"state", "$M", "resetinpage.job", "out.pxl"}, 1,
     "prnhost: resetinpage.job, line 3: resetdc inside the page of line 2 (between pages or documents)", "state"},
    {"prnhost bold text past the glyph bound", "prnhost", {"state", "$M", "bigbold.job", "out.pxl"}, 1,
     "prnhost: bigbold.job, line 3: text failed: the driver does not print text of em 5000 pixels as glyph bitmaps",
     "out.pxl"},
    {"prnhost model and script swapped", "prnhost", {"state", "$S", "$M", "out.pxl"}, 1,
     "prnhost: $M is not a job script (it holds binary data: a printer model in the script's place?)", "state"},
    {"prnhost script in the model's place", "prnhost", {"state", "$S", "$S", "out.pxl"}, 1,
     "prnhost: cannot load the printer model $S: not a printer model (it reads as text: a job script", "out.pxl"},
    // renderpage
    {"renderpage help", "renderpage", {"--help"}, 0, "usage: renderpage <model file> <output directory>"},
    {"renderpage too few", "renderpage", {"$M"}, 2, "renderpage: too few arguments"},
    {"renderpage template id not a number", "renderpage", {"$M", "out", "12abc"}, 2,
     "renderpage: not a template id: 12abc", "out"},
    {"renderpage model missing", "renderpage", {"nomodel", "out"}, 1,
     "renderpage: cannot read the model $T/nomodel: No such file or directory", "out"},
    {"renderpage model unreadable", "renderpage", {"garbage.model", "out"}, 1,
     "renderpage: $T/garbage.model does not read as a printer model", "out"},
    {"renderpage model is a directory", "renderpage", {"$T", "out"}, 1,
     "renderpage: cannot read the model $T: not a regular file", "out"},
    // prndemo
    {"prndemo help", "prndemo", {"--help"}, 0, "usage: prndemo [output directory [model file]]", "--help"},
    {"prndemo unknown option", "prndemo", {"--output"}, 2, "prndemo: unknown option \"--output\"", "--output"},
    {"prndemo too many", "prndemo", {"out", "$M", "more"}, 2, "prndemo: too many arguments", "out"},
    {"prndemo model missing", "prndemo", {"out", "nomodel"}, 1,
     "prndemo: cannot read the model nomodel: No such file or directory"},
    {"prndemo model unreadable", "prndemo", {"out", "garbage.model"}, 1,
     "prndemo: garbage.model does not read as a printer model"},
    {"prndemo output cannot be made", "prndemo", {"afile/out"}, 1, "prndemo: cannot make the output directory afile/out"},
    // makemodel
    {"makemodel help", "makemodel", {"--help"}, 0, "usage: makemodel <output directory>", "--help"},
    {"makemodel no arguments", "makemodel", {}, 2, "usage: makemodel <output directory>"},
    {"makemodel output missing", "makemodel", {"missing"}, 1, "makemodel: the output directory missing does not exist",
     "missing"},
    {"makemodel writes the models", "makemodel", {"$T"}, 0, ""},
    // longjob
    {"longjob help", "longjob", {"--help"}, 0, "usage: longjob <state directory> <model file> <pages>"},
    {"longjob too few", "longjob", {"state", "$M", "10"}, 2, "longjob: too few arguments", "state"},
    {"longjob pages not a number", "longjob", {"state", "$M", "ten", "reverse", "out.pxl"}, 2,
     "longjob: \"ten\" is not a page count from 1 to 1000000", "out.pxl"},
    {"longjob pages with a tail", "longjob", {"state", "$M", "10x", "reverse", "out.pxl"}, 2,
     "longjob: \"10x\" is not a page count from 1 to 1000000", "out.pxl"},
    {"longjob unknown kind", "longjob", {"state", "$M", "10", "backwards", "out.pxl"}, 2,
     "longjob: \"backwards\" is neither reverse nor booklet", "out.pxl"},
    {"longjob model missing", "longjob", {"state", "nomodel", "10", "reverse", "out.pxl"}, 1,
     "longjob: cannot read the model $T/nomodel: No such file or directory", "out.pxl"},
    {"longjob output directory missing", "longjob", {"state", "$M", "10", "reverse", "missing/out.pxl"}, 1,
     "longjob: the output directory $T/missing does not exist", "state"},
    {"longjob state directory cannot be made", "longjob", {"afile/state", "$M", "10", "reverse", "out.pxl"}, 1,
     "longjob: cannot make the state directory $T/afile/state: Not a directory", "out.pxl"},
};

// Runs the whole table in one test. The checks inside are EXPECTs, so a row that fails is reported
// and the rows after it still run.
TEST_F(ToolsTest, EachToolAnswersEachBadArgumentInWords) {
  for (const Case& c : kCases) {
    // Adds the row's name to each failure reported in this turn of the loop; without it the
    // failures of different rows would all point at the same few lines.
    SCOPED_TRACE(c.name);
    // Each case starts from the scripts alone.
    fs::remove_all(directory_);
    // remove_all took the directory itself as well. It has to be back before the scripts are
    // written and before Start's child changes into it, which would otherwise end with status 126.
    // Clearing it per row also means that an output or a state directory found afterwards was made
    // by this row's run.
    fs::create_directories(directory_);
    // Comes before the link below, whose target "afile" is one of these files: the link leads to
    // an existing plain file, so its refusal is not that of a dangling name.
    for (const auto& [name, text] : kScripts) Write(name, text);
    // An output the spooler will not open: a link (never followed).
    fs::create_symlink(directory_ / "afile", directory_ / "link.pxl");
    // Waits for the program to end, so the status, the streams and the files looked at below are
    // final.
    const Outcome outcome = RunTool(directory_, c.program, Expand(c.args));
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    // Expand takes a list, so the one string is wrapped in a list and taken out again.
    const std::string says = Expand({c.says})[0];
    // The expected status, not the actual one, picks the stream. A row that should succeed is read
    // from the output stream, or from the error stream if the program wrote nothing to its output;
    // a row that should fail must speak on the error stream. Both branches are strings held by
    // outcome, so the reference copies nothing and stays valid through the checks.
    const std::string& stream = c.status == 0 ? (outcome.out.empty() ? outcome.err : outcome.out) : outcome.err;
    EXPECT_NE(stream.find(says), std::string::npos) << "said: " << stream;
    if (c.absent != nullptr) EXPECT_FALSE(fs::exists(directory_ / c.absent)) << c.absent;
  }
}

// The successful cases above did their work.
TEST_F(ToolsTest, WhatTheToolsWereAskedIsThere) {
  // Run again here because the table test empties its directory before each row. The ASSERT comes
  // first since file_size throws for a file that does not exist.
  ASSERT_EQ(RunTool(directory_, "makemodel", {directory_.string()}).status, 0);
  for (const char* model : {"colourlaser.model", "colourlaser-basic.model", "colourlaser-ps.model",
                            "colourlaser-pcl.model"})
    EXPECT_GT(fs::file_size(directory_ / model), 0u) << model;
  // Makes its own output for the same reason; the relative name is looked for under directory_
  // below because the program ran there.
  const Outcome printed = RunTool(directory_, "prnhost", {"state", model_, kSample, "out.pxl"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string job = ReadAll(directory_ / "out.pxl");
  // rfind with position 0 can match only at the very start, so this is a prefix test: nothing may
  // come before the escape sequence that opens the PJL header.
  EXPECT_EQ(job.rfind("\x1b%-12345X@PJL JOB NAME=\"Host sample\"\r\n", 0), 0u);
  EXPECT_NE(job.find("@PJL ENTER LANGUAGE=PCLXL\r\n"), std::string::npos);
}

using toolrun::WithoutTime;

// A script or a choice written as users write them prints what its plain
// form prints: numbers with leading zeros are decimal, a UTF-8 byte-order
// mark is skipped, CR LF and a lone CR end lines.
TEST_F(ToolsTest, WordsPrintWhatTheirPlainFormPrints) {
  // One script line per element, without line ends, so each form can add its own. The document
  // name holds C3 A9, the two UTF-8 bytes of one accented letter, so the forms must also agree on
  // text beyond ASCII.
  const std::vector<std::string> plain = {"startdoc 7 \"Caf\xC3\xA9\"", "startpage",
                                          "rect 600 600 900 900 fill=C00000", "sendpage", "enddoc"};
  // Puts start once before the first line and end after each line, the last included. Only the
  // line that begins with "rect" is exchanged for the one given; a caller that wants no change
  // passes plain[2], which is that same line.
  auto script = [&](const std::string& start, const std::string& end, const std::string& rect) {
    std::string text = start;
    for (const std::string& line : plain) text += (line.rfind("rect", 0) == 0 ? rect : line) + end;
    return text;
  };
  struct Form {
    const char* name;
    std::string script;
    std::vector<std::string> choices;
  };
  // The plain form must stay first, because the loop takes the first job printed as the reference
  // for the others. In the second form the zeros matter: read as octal, 0600 would be 384 and
  // copies=010 would be 8, and 0900 is no octal number at all.
  const Form kForms[] = {
      {"plain", script("", "\n", plain[2]), {"copies=10"}},
      {"leading zeros", script("", "\n", "rect 0600 0600 0900 0900 fill=C00000"), {"copies=010"}},
      {"byte-order mark and CR LF", script("\xEF\xBB\xBF", "\r\n", plain[2]), {"copies=10"}},
      {"lone CR", script("", "\r", plain[2]), {"copies=10"}},
  };
  std::string expected;
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    // All forms use the same script name, output name and state directory, each run replacing the
    // files of the last, so the runs differ only in the script's bytes and the choices.
    Write("form.job", form.script);
    std::vector<std::string> args = {"state", model_, "form.job", "form.pxl"};
    // The choices follow the four positional arguments, as in the case table.
    args.insert(args.end(), form.choices.begin(), form.choices.end());
    const Outcome outcome = RunTool(directory_, "prnhost", args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The digits after each "JobAcct4=" are a time in seconds. Left in, two runs that fell into
    // different seconds would differ although they print the same.
    const std::string job = WithoutTime(ReadAll(directory_ / "form.pxl"));
    // Empty only until the first form has printed. Should that form give no bytes, the search
    // after the loop finds nothing and the test fails, so empty jobs cannot pass by being equal to
    // each other.
    if (expected.empty()) expected = job;
    // Compared as a truth value, so a failure prints the short message and not two binary jobs.
    EXPECT_TRUE(job == expected) << "prints otherwise than the plain script";
  }
  // Equal jobs alone would not show that the copies were heeded, since a program ignoring them
  // would print the same for every form. This ties the shared result to the value 10.
  EXPECT_NE(expected.find("@PJL SET QTY=10\r\n"), std::string::npos);
}

// Every document of a script reaches the output one after another, as a
// printer port receives them; a cancelled one is left out and the ones
// ended before it stay.
TEST_F(ToolsTest, EveryDocumentOfAScriptIsInTheOutput) {
  // The common opening of all three scripts, so the output of this document printed alone can be
  // compared byte for byte with the start of the others.
  const std::string first = "startdoc 7 \"First\"\nstartpage\nsendpage\nenddoc\n";
  // The second document has two pages, which with the page of the first makes the 3 in the message
  // below: pages are counted over the whole script, not per document.
  Write("two.job", first + "startdoc 8 \"Second\"\nstartpage\nsendpage\nstartpage\nsendpage\nenddoc\n");
  Write("cancelled.job", first + "startdoc 8 \"Second\"\nstartpage\nsendpage\nabortdoc\n");
  Write("one.job", first);
  ASSERT_EQ(RunTool(directory_, "prnhost", {"state", model_, "one.job", "one.pxl"}).status, 0);
  // The reference for both comparisons. Its length also serves as an offset, so each job compared
  // with it must have its time digits taken out in the same way.
  const std::string one = WithoutTime(ReadAll(directory_ / "one.pxl"));
  ASSERT_EQ(one.rfind("\x1b%-12345X@PJL JOB NAME=\"First\"\r\n", 0), 0u);

  const Outcome two = RunTool(directory_, "prnhost", {"state", model_, "two.job", "two.pxl"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, "3 pages printed to two.pxl\n");
  const std::string both = WithoutTime(ReadAll(directory_ / "two.pxl"));
  // The first document whole, then the second from its own PJL job start.
  EXPECT_EQ(both.substr(0, one.size()), one);
  // The second header must begin at exactly the offset where the first document ends, so nothing
  // may stand between the two and nothing of the first may be missing.
  EXPECT_EQ(both.find("\x1b%-12345X@PJL JOB NAME=\"Second\"\r\n"), one.size());

  const Outcome cancelled = RunTool(directory_, "prnhost", {"state", model_, "cancelled.job", "cancelled.pxl"});
  // A cancelled document is not a failure: the status is 0 and the message counts it apart from
  // the printed page.
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out, "1 page printed to cancelled.pxl; 1 cancelled document (abortdoc) left out\n");
  // Compares the whole file, not just its start, so even a header left behind by the cancelled
  // document would be noticed.
  EXPECT_EQ(WithoutTime(ReadAll(directory_ / "cancelled.pxl")), one);
}

// The output is replaced only by a job that printed: one that fails leaves
// the file as it was (and no file of its own beside it).
TEST_F(ToolsTest, AFailedJobLeavesTheExistingOutputAsItWas) {
  // The first page has nothing wrong with it and the second names a font that does not exist, so
  // the job as a whole must fail although part of it could print.
  Write("font.job", "startdoc 7 \"Font\"\nstartpage\nsendpage\nstartpage\ntext Missing.ttf 100 0,0 \"x\"\n"
                    "sendpage\nenddoc\n");
  const std::string mine = "the user's own file, 40 bytes of it.....";
  Write("out.pxl", mine);
  const Outcome failed = RunTool(directory_, "prnhost", {"state", model_, "font.job", "out.pxl"});
  EXPECT_EQ(failed.status, 1);
  // Every byte must be as before; a file emptied or partly overwritten fails here as much as one
  // replaced.
  EXPECT_EQ(ReadAll(directory_ / "out.pxl"), mine);
  // Looks for hidden names beginning with ".out.pxl". The output itself has no leading dot and so
  // does not match, and Finish has already removed the run's own stream files.
  for (const auto& entry : fs::directory_iterator(directory_))
    EXPECT_NE(entry.path().filename().string().rfind(".out.pxl", 0), 0u) << entry.path();
  // A job that prints replaces it, and the file keeps its mode.
  ASSERT_EQ(::chmod((directory_ / "out.pxl").c_str(), 0664), 0);
  // The mode was set with chmod because the umask does not cut that down, as it does the mode of a
  // newly created file. 0664 differs from the 0644 that a usual umask of 022 leaves, so an output
  // created anew without carrying the mode over would be noticed.
  ASSERT_EQ(RunTool(directory_, "prnhost", {"state", model_, kSample, "out.pxl"}).status, 0);
  EXPECT_EQ(ReadAll(directory_ / "out.pxl").rfind("\x1b%-12345X@PJL", 0), 0u);
  // The mask takes in the set-id and sticky bits as well, so none of those may have been added
  // either.
  EXPECT_EQ(fs::status(directory_ / "out.pxl").permissions() & fs::perms::mask, static_cast<fs::perms>(0664));
}

// Outputs that are not plain files: a device is written directly, and the
// write's own error names a device that refuses; a FIFO nobody reads fails
// the job at once; another user's name in a shared folder is refused.
TEST_F(ToolsTest, OutputsThatAreNoPlainFile) {
  const Outcome null = RunTool(directory_, "prnhost", {"state", model_, kSample, "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.err;
  // A program that wrote a new file and renamed it over the output would, with enough rights, turn
  // the device into a plain file. The device must still be one after the run.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Not every system has this device. Opening it succeeds and each write to it fails for lack of
  // space, so the error expected below has to come from the write.
  if (fs::is_character_file("/dev/full")) {
    const Outcome full = RunTool(directory_, "prnhost", {"state", model_, kSample, "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("failed: no space left on device (writing /dev/full)"), std::string::npos) << full.err;
  }
  // Opening a FIFO for writing normally blocks until someone reads. Were the program to wait, the
  // alarm set in Start would end it after two minutes with status 128 + 14 = 142, so the status 1
  // expected below tells a refusal from a wait.
  ASSERT_EQ(::mkfifo((directory_ / "fifo").c_str(), 0600), 0);
  const Outcome fifo = RunTool(directory_, "prnhost", {"state", model_, kSample, "fifo"});
  EXPECT_EQ(fifo.status, 1);
  // The argument was the bare name "fifo", yet the message has to give the full path.
  EXPECT_NE(fifo.err.find("startdoc failed: cannot create " + (directory_ / "fifo").string() +
                          ": no program reads this FIFO"),
            std::string::npos)
      << fifo.err;

  // Skipping returns from the test, so the device and FIFO checks that need no special rights
  // stand before it. What follows has to give files to another user, which only a privileged
  // process may do.
  if (::geteuid() != 0) GTEST_SKIP() << "a name of another user needs the right to give files away";
  const fs::path shared = directory_ / "shared";
  fs::create_directories(shared);
  // World-writable with the sticky bit, as shared temporary directories are. It is set with chmod
  // because the umask would take bits away from the mode at creation.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string theirs = "another user's file";
  for (const char* name : {"planted.pxl", "planted-fifo"}) {
    const fs::path planted = shared / name;
    if (std::string(name) == "planted.pxl") std::ofstream(planted) << theirs;
    else ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
    // Everyone may write to the planted name, so the refusal has to rest on who owns it and not on
    // its mode bits. The chmod is needed for the FIFO too, whose creation mode the umask has
    // reduced.
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    // The FIFO has no reader either, but the message expected is the one about its owner, so that
    // check has to win over the one for a missing reader.
    const Outcome refused = RunTool(directory_, "prnhost", {"state", model_, kSample, planted.string()});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_NE(refused.err.find("cannot create " + planted.string() + ": belongs to another user in a shared folder"),
              std::string::npos)
        << refused.err;
  }
  // Only the plain file is read back; reading the FIFO here would block, as nobody writes to it.
  EXPECT_EQ(ReadAll(shared / "planted.pxl"), theirs);
}

// A model reached through a symbolic link prints as the file it names.
TEST_F(ToolsTest, AModelThroughASymbolicLinkPrints) {
  // Links are treated differently by role: here one is followed to the model, while the case table
  // has a link refused as an output.
  fs::create_symlink(model_, directory_ / "linked.model");
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", "linked.model", kSample, "out.pxl"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("2 pages printed to out.pxl"), std::string::npos) << outcome.out;
}

// A script's calls are counted before they are decoded: past the bound the
// script is refused with the line, not read into memory.
TEST_F(ToolsTest, AScriptOfTooManyCallsIsRefused) {
  std::string script = "# a comment costs nothing\nstartdoc 7 \"Many\"\n";
  // Room for the whole script at once: a startpage line takes 10 bytes, so about 10 million are
  // needed and 11 million are set aside, and the string does not have to grow in the loop.
  script.reserve(11 * 1000001 + 64);
  // The document is never ended, which the case table shows to be an error reported at its
  // startdoc line. The message expected below is the one about the count, so counting has to come
  // first.
  for (int i = 0; i < 1000000; ++i) script += "startpage\n";
  Write("many.job", script);
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", model_, "many.job", "out.pxl"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("prnhost: many.job, line 1000002: more than 1000000 calls, the most a script may hold"),
            std::string::npos)
      << outcome.err;
  // The refusal has to come before the run sets up anything of its own, its state directory
  // included.
  EXPECT_FALSE(fs::exists(directory_ / "state"));
}

// A script is read whole, so its size is bounded before it is read.
TEST_F(ToolsTest, AScriptPastTheBoundIsRefusedUnread) {
  Write("huge.job", "startdoc 7 \"Huge\"\n");
  // 256u << 20 is 268435456 bytes, so the file is a single byte past the bound. resize_file needs
  // an existing file, which is why the line above writes one first; the added tail takes up next
  // to no disk space.
  fs::resize_file(directory_ / "huge.job", (256u << 20) + 1);  // a sparse tail of zeros
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", model_, "huge.job", "out.pxl"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("prnhost: the job script huge.job is larger than 256 MB"), std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(directory_ / "state"));
}

// An output disk that fills up: prnhost says so, in those words, exits 1 and
// leaves no partial job.
TEST_F(ToolsTest, AFullOutputDiskIsNamed) {
  const fs::path disk = directory_ / "small";
  fs::create_directories(disk);
  // Mounting needs privileges that many environments withhold, so a refusal skips the test.
  // Nothing is mounted then, and TearDown can remove the directory as usual. The script and the
  // state directory stay outside the 8 KB mount, so it is the output that runs out of room.
  if (::mount("cli", disk.c_str(), "tmpfs", 0, "size=8k,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  // 20 pages of 60 rectangles make 1200, each page with its own colours, to produce more output
  // than the small disk holds.
  std::string script = "startdoc 7 \"Big\"\n";
  for (int page = 0; page < 20; ++page) {
    script += "startpage\n";
    // Each rectangle keeps its right and bottom edges beyond its left and top: the first is 100
    // 100 700 900 and the last 690 513 1467 1549. The fill runs from 100000 to 100000 + 19000 +
    // 2183 = 121183, so it has six decimal digits throughout, which also read as a colour RRGGBB.
    // Larger steps or more pages must keep it at six.
    for (int i = 0; i < 60; ++i)
      script += "rect " + std::to_string(100 + i * 10) + " " + std::to_string(100 + i * 7) + " " +
                std::to_string(700 + i * 13) + " " + std::to_string(900 + i * 11) + " fill=" +
                std::to_string(100000 + page * 1000 + i * 37) + "\n";
    script += "sendpage\n";
  }
  Write("big.job", script + "enddoc\n");
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", model_, "big.job", "small/out.pxl"});
  // Asked while the disk is still mounted: after the unmount the path leads into the empty
  // directory beneath, where the file would be missing in any case. The unmount in turn comes
  // before the checks and TearDown, which could not remove a mount point.
  const bool left = fs::exists(disk / "out.pxl");
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("failed: no space left on device (writing " + (disk / "out.pxl").string() + ")"),
            std::string::npos)
      << outcome.err;
  // Only the start of the message is fixed. The line number is left open, as it depends on how
  // much of the job had been written out when the disk filled up.
  EXPECT_EQ(outcome.err.rfind("prnhost: big.job, line ", 0), 0u) << outcome.err;
  EXPECT_FALSE(left);
}

}  // namespace
