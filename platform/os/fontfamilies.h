// The font families the system offers to applications, as a font enumeration
// on the screen lists them: the family names of the font files in the
// user's and the system's font directories.
#pragma once

#include <set>
#include <string>

// Family names (UTF-8) of every readable font file found; read anew on each call.
std::set<std::string> EnumFontFamilyNames();
