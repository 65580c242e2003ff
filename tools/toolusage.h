// What the command-line programs share in answering their words: the usage
// on --help or -h (status 0), a misuse told with the usage (status 2), a
// failure told alone (status 1).
#pragma once

#include <cstdio>
#include <string>

namespace toolusage {

struct Tool {
  const char* name;
  const char* usage;
};

inline int Usage(const Tool& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%s", tool.name, problem.c_str(), tool.usage);
  return 2;
}

inline int Fail(const Tool& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", tool.name, problem.c_str());
  return 1;
}

// Answers the first of the words that is --help or -h (the usage, 0) or,
// when `otherOptions` are refused, any other option (a misuse, 2); -1 when
// the words hold neither and the program goes on.
inline int AnswerOptions(const Tool& tool, int argc, char** argv, bool otherOptions) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(tool.usage, stdout);
      return 0;
    }
    if (otherOptions && word.size() > 1 && word[0] == '-') return Usage(tool, "unknown option \"" + word + "\"");
  }
  return -1;
}

}  // namespace toolusage
