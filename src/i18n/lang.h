// Language packs and text lookup.
#pragma once

#include <string>

namespace qv {

// Selects the pack of code. A non-empty folder (ending with a separator) first fixes the packs folder as
// folder + "languages". The same code as the current one (exact) does nothing. Otherwise the current code
// becomes code before anything is read, then packs folder + "/" + code + ".ini" is loaded: a file that cannot
// be opened throws AppError("Unable to open file \"<path>\"") and keeps the table; an empty file keeps the
// table; otherwise the table is replaced by the file's entries.
void SetLanguage(const std::string& code, const std::string& folder);

// The text of key (ASCII letter case ignored) in the loaded pack, or defaultValue when there is none, it is
// empty, or no pack was loaded.
std::string GetLang(const std::string& key, const std::string& defaultValue);

// The file that holds the pack of code: packs folder + "/" + code + ".ini".
std::string LanguagePackPath(const std::string& code);

// The code selected last (empty before the first selection).
const std::string& CurrentLanguage();

// Back to the empty start state (tests).
void ResetLanguage();

} // namespace qv
