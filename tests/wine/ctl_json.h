// quorvelctl run in the test's own process with --json, its answer parsed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/ctl.h"

namespace qv::test {

inline nlohmann::json CtlJson(std::vector<std::string> args, int& code)
{
    args.push_back("--json");
    std::ostringstream out, err;
    code = ctl::RunCtl(args, out, err);
    nlohmann::json doc = nlohmann::json::parse(out.str(), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << out.str() << err.str();
    return doc;
}

} // namespace qv::test
