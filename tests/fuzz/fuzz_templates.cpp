// The template filler on any template: one line out per line in, each ended by CR LF; a line without "%" is
// copied as it is; no placeholder survives (none of the values holds a "%"); a byte-order mark in front is dropped.
#include <string>
#include <vector>

#include "core/records.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "serverconf/serverconf.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = Input(data, size);
    const std::string src = Folder() + "runner/res/t.conf";
    const std::string dest = Folder() + "t.conf";
    WriteFile(src, text);
    OsEnvironment.Location = Folder();
    ApacheConfig.Port = 8080;
    MysqlConfig.Port = 3307;
    ProductSystemConfig.Id = "quorvel";
    DebugMode = 0;

    FixConfigFile(src, dest);
    const std::string out = ReadFile(dest);
    const std::vector<std::string> in = SplitLines(WithoutUtf8Bom(text));
    std::vector<std::string> lines = SplitAt(out, "\r\n");
    Check(lines.back().empty(), "the output does not end with CR LF");
    lines.pop_back();
    Check(lines.size() == in.size(), "line count changed");
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i].find('%') == std::string::npos)
            Check(lines[i] == in[i], "a line without placeholders changed: [" + in[i] + "]");
        for (const char* p : {"%APP_LOCATION%", "%APACHE_PORT%", "%MYSQL_PORT%", "%PRODUCT_ID%"})
            Check(lines[i].find(p) == std::string::npos, std::string("placeholder left: ") + p);
    }
    return 0;
}
