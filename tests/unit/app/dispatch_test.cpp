// The error box: whatever an error quotes (a whole bad token of a file, a NUL byte from config.ini), the box
// shows a bounded text at once and never cuts it at a NUL.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/dispatch.h"
#include "core/error.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/files.h"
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

TEST(RunHandler, ErrorBoxTextIsWholeAndBounded)
{
    Sandbox sb;
    EXPECT_FALSE(RunHandler([] { throw AppError(std::string("\"1\0x\" is an invalid integer", 27)); }));
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    EXPECT_EQ(sb.dialogs.errors[0], "\"1" + NulSign + "x\" is an invalid integer");
}

// A NUL in config.ini's debug/mode reaches the error box whole; the box names the file and the setting.
TEST(RunHandler, NulFromConfigIniIsNotCut)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    dir.Write("runner/config.ini", std::string("[debug]\nmode = 1\0x\n", 19));
    EXPECT_FALSE(RunHandler([] { LoadConfig(); }));
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    EXPECT_EQ(sb.dialogs.errors[0],
              DisplayPath(dir.path() + "runner/config.ini") + " 中的设置 debug/mode 的值“1" + NulSign + "x”不是整数。");
}

// A config.user.json whose bad token is 4 MB long: the parser's message would quote all of it. The box names
// the file in the user's words; the parser's message goes to the debug log, bounded to a thousand characters.
TEST(RunHandler, HugeParserMessageGoesBoundedToTheDebugLog)
{
    Sandbox sb;
    TempDir dir;
    sb.os.exePath = dir.path() + "panel";
    dir.Write("runner/config.ini", "[debug]\nmode = 1\n");
    auto unclosed = [&](size_t size) { // a string never closed
        dir.Write("runner/config.user.json", "{\"a\": \"" + std::string(size, 'x'));
    };
    const double growth = qv::test::GrowthRatio(
        [&](size_t size) {
            unclosed(size);
            return std::function<void()>([] { RunHandler([] { LoadConfig(); }); });
        },
        (4 << 20) / 16);
    EXPECT_LT(growth, qv::test::kLinearGrowth);
    sb.dialogs.errors.clear();
    sb.os.console.clear();
    unclosed(4 << 20);
    EXPECT_FALSE(RunHandler([] { LoadConfig(); }));
    ASSERT_EQ(sb.dialogs.errors.size(), 1u);
    EXPECT_EQ(sb.dialogs.errors[0], "无法读取用户设置文件 " + DisplayPath(dir.path() + "runner/config.user.json") +
                                        "，该文件保持原样未被修改。请更正或删除该文件，然后重新启动程序。");
    const std::string& console = sb.os.console;
    const auto raw = console.find("  Error: ");
    ASSERT_NE(raw, std::string::npos) << console.substr(0, 300);
    EXPECT_NE(console.find("parse error", raw), std::string::npos);
    EXPECT_LE(console.size() - raw, 1100u + Ellipsis.size());
}

// Errors whose kind is known are told in the user's language with what they concern; their English text goes to
// the debug log. Other errors are shown as they are.
TEST(RunHandler, KnownFailuresInTheUsersWords)
{
    Sandbox sb;
    DebugMode = 1;
    struct Case {
        std::function<void()> fail;
        std::string shown;
        std::string logged; // empty: nothing logged
    } cases[] = {
        {[] { throw FileError(FileError::Kind::Open, "C:\\qv\\runner/res\\my.ini"); },
         "无法打开文件 " + DisplayPath("C:\\qv\\runner/res\\my.ini") + "。",
         "Unable to open file \"C:\\qv\\runner/res\\my.ini\""},
        {[] { throw FileError(FileError::Kind::Create, "/x/httpd.conf"); },
         "无法创建或写入文件 " + DisplayPath("/x/httpd.conf") + "。", "Unable to create file \"/x/httpd.conf\""},
        {[] { throw CommandStartError("nosuch -v", 2); }, "无法执行 nosuch：找不到该程序。",
         "Failed to execute nosuch -v : 2"},
        {[] { throw AppError("plain text"); }, "plain text", ""},
    };
    for (const Case& c : cases) {
        sb.os.console.clear();
        sb.dialogs.errors.clear();
        EXPECT_FALSE(RunHandler(c.fail));
        EXPECT_EQ(sb.dialogs.errors, std::vector<std::string>{c.shown});
        if (c.logged.empty())
            EXPECT_EQ(sb.os.console.find("  Error"), std::string::npos);
        else
            EXPECT_NE(sb.os.console.find("  Error: " + c.logged), std::string::npos) << sb.os.console;
    }
}

} // namespace
} // namespace qv
