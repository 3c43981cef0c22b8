// Changes to a settings file's text that keep everything else of it: its comments, its other sections and keys,
// its line ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The text with each key of values set in section: the key's line in that section is replaced (letter case of
// section and key ignored; the first such line, a later one is left out), a key it lacks is added at the end of
// the section, and a missing section is added at the end of the text. Lines keep the text's line end (CR LF when
// its first line ends so). Linear in the text's length.
std::string WithIniValues(std::string_view text, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values);

} // namespace qv
