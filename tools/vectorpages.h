// Job-script pages of vector shapes, as a long report prints them: each page
// a coloured bar and a row of squares whose count follows the page number.
// longjob prints them, and the spool tests measure what they cost.
#pragma once

#include <string>

namespace vectorpages {

// Pages `first` to `first + count - 1`, each from startpage to sendpage.
inline std::string Pages(int first, int count) {
  static const char* const kColours[] = {"C83228", "288C3C", "2846BE", "DCA014"};
  std::string script;
  for (int page = first; page < first + count; ++page) {
    script += "startpage\n";
    script += std::string("rect 400 400 4400 1000 fill=") + kColours[page % 4] + "\n";
    for (int i = 0; i <= page % 5; ++i) {
      const int x = 400 + i * 900;
      script += "rect " + std::to_string(x) + " 1400 " + std::to_string(x + 700) + " 2100 fill=3C3C3C\n";
    }
    script += "sendpage\n";
  }
  return script;
}

}  // namespace vectorpages
