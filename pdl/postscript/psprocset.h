// The PostScript resources the generator sends: its two procsets, the error
// handler, and the font procedure texts that pass-through jobs need.
//
// Procset 0, "QV_Standard_Proc", is the generator's own dictionary of short
// drawing procedures: every drawing call of a job is one of its names.
// Procset 1, "MS_Win35_Proc", holds the aliases and page procedures that
// applications written for the Windows PostScript driver call in their own
// PostScript. The table ends with an empty entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PSProcSet {
  const char* name;
  const char* version;
  const char* revision;
  const char* text;
  uint32_t length;
};

inline constexpr int32_t kPSStandardProcSet = 0;
inline constexpr int32_t kPSWin35ProcSet = 1;
// Procset 0 sent again, whatever was sent before.
inline constexpr int32_t kPSStandardProcSetAgain = 2;

extern const PSProcSet PSProcSetTable[3];

// The error handler resource ("QV_PS_ErrorHandler 1.0 0").
std::string_view PSErrorHandlerText();

// The procedure texts of downloaded Type 3 and Type 42 fonts and the
// re-encoding vectors that pass-through jobs and downloaded headers carry.
std::string_view PSType3ProcedureText();
// The procedures of downloaded Type 1 fonts.
std::string_view PSType1ProcedureText();
std::string_view PSType42ProcedureText();
std::string_view PSReencodingVectorsText();
// Re-encoding vector 0 to 5 alone ("mappings N [...] put").
std::string_view PSReencodingVectorText(int32_t vector);

// The text with CR LF line ends (each LF gets a CR before it), as every line
// of a job ends.
std::string PSWithCrLf(std::string_view text);

// The procset that a download request of `headerId` gets: every id answers
// the generator's own procset. False when there is none.
bool PSFindProcSet(uint16_t headerId, std::string* name);
