#include "i18n/lang.h"

namespace qv {

namespace {
std::string current;
}

void SetLanguage(const std::string& code, const std::string&) { current = code; }
std::string GetLang(const std::string&, const std::string& defaultValue) { return defaultValue; }
const std::string& CurrentLanguage() { return current; }
void ResetLanguage() { current.clear(); }

} // namespace qv
