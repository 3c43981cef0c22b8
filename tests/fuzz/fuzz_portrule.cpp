// The port rule on any line: on short lines exactly what the regular expression gives (its matches walked as
// std::regex_replace walks them); on any line only the port digits change.
#include <string>

#include "core/patterns.h"
#include "fuzz_support.h"
#include "support/portrule_reference.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(Input(data, size));
    std::string out;
    const bool matched = ApplyPortRule(line, "99", out);
    if (line.size() <= 256) {
        int matches = 0;
        const std::string expected = test::PortRuleReference(line, "99", matches);
        Check(matched == (matches > 0), "match differs: [" + line + "]");
        Check((matched ? out : line) == expected, "rewrite differs: [" + line + "] gave [" + out + "]");
    }
    if (matched) {
        // Taking the new port out of both sides leaves the same text without the old digits.
        std::string digitsOut;
        for (char c : line)
            if (c < '0' || c > '9')
                digitsOut += c;
        std::string rewrittenOut;
        for (char c : out)
            if (c < '0' || c > '9')
                rewrittenOut += c;
        Check(digitsOut == rewrittenOut, "more than the digits changed: [" + line + "]");
    }
    return 0;
}
