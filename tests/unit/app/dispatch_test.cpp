// The error box: whatever an error quotes (a whole bad token of a file, a NUL byte from config.ini), the box
// shows a bounded text at once and never cuts it at a NUL.
#include <gtest/gtest.h>

#include <string>

#include "app/dispatch.h"
#include "core/error.h"
#include "core/settings.h"
#include "core/text.h"
#include "support/cputime.h"
#include "support/fakes.h"

namespace qv {
namespace {

using test::Sandbox;
using test::TempDir;

const std::string Ellipsis = "\xE2\x80\xA6";
const std::string NulSign = "\xE2\x90\x80";

TEST(BoxText, BoundsByCharactersAndShowsNul)
{
    const std::string han = "\xE6\xB1\x89"; // one character, three bytes
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"short text unchanged", "Unable to open file", "Unable to open file"},
        {"exactly the bound", std::string(1000, 'a'), std::string(1000, 'a')},
        {"one over the bound", std::string(1001, 'a'), std::string(1000, 'a') + Ellipsis},
        {"characters, not bytes",
         [&] {
             std::string s;
             for (int i = 0; i < 1001; ++i)
                 s += han;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += han;
             return s + Ellipsis;
         }()},
        {"a cut never splits a character", std::string(999, 'a') + han + "b", std::string(999, 'a') + han + Ellipsis},
        {"invalid UTF-8 bytes count alone", std::string(1001, '\xFF'), std::string(1000, '\xFF') + Ellipsis},
        {"NUL shown, not cutting", std::string("\"1\0x\"", 5), "\"1" + NulSign + "x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxText(c.text), c.shown) << c.what;
}

TEST(Dispatch, ErrorBoxTextIsWholeAndBounded)
{
    Sandbox sb;
    EXPECT_FALSE(Dispatch([] { throw AppError(std::string("\"1\0x\" is an invalid integer", 27)); }));
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    EXPECT_EQ(sb.dialogs.errors[0], "\"1" + NulSign + "x\" is an invalid integer");
}

// A NUL in config.ini's debug/mode reaches the error box whole.
TEST(Dispatch, NulFromConfigIniIsNotCut)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    dir.Write("runner/config.ini", std::string("[debug]\nmode = 1\0x\n", 19));
    EXPECT_FALSE(Dispatch([] { LoadConfig(); }));
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    EXPECT_EQ(sb.dialogs.errors[0], "\"1" + NulSign + "x\" is an invalid integer");
}

// A config.user.json whose bad token is 4 MB long: the parser's message would quote all of it; the box gets at
// most a thousand characters, at once.
TEST(Dispatch, HugeParserMessageIsBounded)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    dir.Write("runner/config.user.json", "{\"a\": \"" + std::string(4 << 20, 'x')); // a string never closed
    qv::test::CpuStopwatch cpu;
    EXPECT_FALSE(Dispatch([] { LoadConfig(); }));
    const double cpuMs = cpu.ElapsedMs();
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    const std::string& shown = sb.dialogs.errors[0];
    EXPECT_NE(shown.find("parse error"), std::string::npos) << shown.substr(0, 200);
    EXPECT_LE(shown.size(), 1000u + Ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - Ellipsis.size()), Ellipsis);
    EXPECT_LT(cpuMs, 10000);
}

} // namespace
} // namespace qv
