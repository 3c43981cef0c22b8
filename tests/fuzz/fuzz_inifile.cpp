// The product settings reader against its definition: whether the file was read to its end, and for every key
// the reference stored (and some it did not), the value ReadValue gives.
#include <string>
#include <unordered_map>

#include "core/inifile.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "ini_reference.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = Input(data, size);

    // The reference table: entries in file order until a key comes again (letter case ignored).
    std::unordered_map<std::string, std::string> stored; // lowered key -> value
    std::vector<std::string> keys;
    const bool complete =
        ReferenceEntries(WithoutUtf8Bom(text), ";#", [&](const std::string& key, const std::string& value) {
            if (!stored.try_emplace(Lower(key), value).second)
                return false;
            keys.push_back(key);
            return true;
        });

    TIniFile ini;
    const bool loaded = ini.LoadFromText(text);
    Check(loaded == (!WithoutUtf8Bom(text).empty() && complete), "LoadFromText gave " + std::to_string(loaded));

    const std::string none = "\x01<none>";
    auto expected = [&](const std::string& key) {
        auto it = stored.find(Lower(key));
        // A key holding "=" reaches nothing: a section with "=" in its name is unreachable.
        if (it == stored.end() || it->second.empty() || key.find('=') != std::string::npos)
            return none;
        return it->second;
    };
    auto probe = [&](const std::string& key) {
        const std::string got = ini.ReadValue(key, none);
        Check(got == expected(key), "ReadValue(" + key + ") = [" + got + "], expected [" + expected(key) + "]");
    };
    for (const std::string& key : keys) {
        probe(key);
        std::string upper = key;
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        probe(upper);
        probe(key + "x");
        probe(key.substr(0, key.size() / 2));
    }
    for (const char* key : {"product/id", "debug/mode", "/", "", "a", "a=b/c"})
        probe(key);
    return 0;
}
