// A language pack read from any bytes, and every text of it used as a format with and without arguments:
// lookups give what the grammar stored (first value of a repeated key; only ";" comments), and the formatting
// never reads past its arguments and fills them in order.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "fuzz_support.h"
#include "i18n/lang.h"
#include "ini_reference.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

void CheckFormat(const std::string& format)
{
    // Without arguments every placeholder stays as written and "%%" gives "%".
    Check(FormatText(format, std::vector<FmtArg>{}) == ReplaceAll(format, "%%", "%"),
          "format without arguments: [" + format + "]");

    // Marked arguments come out in order, each at most once, never more of them than were given.
    const std::vector<FmtArg> args = {"\xF8<0>\xF8", 42, "\xF8<2>\xF8"};
    const std::string out = FormatText(format, args);
    if (format.find('\xF8') != std::string::npos)
        return;
    std::vector<std::string> seen;
    for (size_t at = out.find('\xF8'); at != std::string::npos; at = out.find('\xF8', at + 1)) {
        size_t end = out.find('\xF8', at + 1);
        Check(end != std::string::npos, "a marker cut in two: [" + format + "]");
        seen.push_back(out.substr(at, end - at + 1));
        at = end;
    }
    Check(seen.size() <= 2, "too many arguments used: [" + format + "]");
    if (!seen.empty())
        Check(seen[0] == "\xF8<0>\xF8", "first argument out of order: [" + format + "]");
    if (seen.size() == 2)
        Check(seen[1] == "\xF8<2>\xF8" && out.find("42") != std::string::npos,
              "later arguments out of order: [" + format + "]");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = Input(data, size);
    WriteFile(Folder() + "languages/fz.ini", text);

    std::unordered_map<std::string, std::string> stored; // lowered key -> first value
    std::vector<std::string> keys;
    ReferenceEntries(WithoutUtf8Bom(text), ";", [&](const std::string& key, const std::string& value) {
        if (stored.try_emplace(Lower(key), value).second)
            keys.push_back(key);
        return true;
    });

    ResetLanguage();
    SetLanguage("fz", Folder());
    const std::string none = "\x01<none>";
    for (const std::string& key : keys) {
        const std::string& value = stored[Lower(key)];
        const std::string got = GetLang(key, none);
        Check(got == (value.empty() ? none : value), "GetLang(" + key + ") = [" + got + "]");
        Check(GetLang(Lower(key), none) == got, "GetLang ignores letter case: " + key);
    }
    if (keys.empty())
        Check(GetLang("menu/exit", none) == none, "a lookup in a pack without entries");

    size_t formats = 0;
    for (const std::string& key : keys) {
        if (++formats > 32)
            break;
        CheckFormat(stored[Lower(key)]);
    }
    CheckFormat(std::string(text.substr(0, 512)));
    return 0;
}
