// The Windows command-line splitting: any line splits without harm, and any list of arguments quoted with
// QuoteArgument splits back into exactly itself.
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "fuzz_support.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = Input(data, size);
    const std::vector<std::string> split = SplitCommandLine(text);

    // Arguments are the input's pieces between "\n" (an empty piece included).
    const std::vector<std::string> args = SplitAt(text, "\n");

    std::string line = "prog";
    for (const auto& a : args)
        line += " " + QuoteArgument(a);
    const std::vector<std::string> back = SplitCommandLine(line);
    Check(!back.empty() && back[0] == "prog", "program name lost");
    Check(std::vector<std::string>(back.begin() + 1, back.end()) == args, "arguments changed through quoting");

    // Splitting what a split gave, quoted again, changes nothing either.
    std::string again = "prog";
    for (size_t i = 1; i < split.size(); ++i)
        again += " " + QuoteArgument(split[i]);
    const std::vector<std::string> twice = SplitCommandLine(again);
    Check(twice.size() == std::max<size_t>(split.size(), 1), "a second split counts differently");
    for (size_t i = 1; i < split.size(); ++i)
        Check(twice[i] == split[i], "a second split differs");
    return 0;
}
