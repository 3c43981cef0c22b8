#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/address.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "support/fakes.h"

using namespace qv;

TEST(FormatText, FillsPlaceholdersAndSurvivesHostileFormats)
{
    struct Case {
        const char* format;
        std::vector<FmtArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"%s版本：%s", {"php", "PHP 8.2"}, "php版本：PHP 8.2"},
        {"正在启动服务：%s(P%s)...", {"apacheqv", 80}, "正在启动服务：apacheqv(P80)..."},
        {"port %d of %s", {"8080", "apacheqv"}, "port 8080 of apacheqv"}, // %d and %s interchangeable
        {"%s and %s", {"one"}, "one and %s"},                          // missing argument stays as written
        {"only %s", {"a", "b", "c"}, "only a"},                        // extra arguments ignored
        {"100% sure %", {}, "100% sure %"},                            // stray percent signs
        {"%%s literal", {"x"}, "%s literal"},
        {"%x %n %p", {"a"}, "%x %n %p"},                               // no other conversion is honoured
        {"", {"a"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class SplitLinesOf : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesOf, BreaksAtEveryLineEndForm)
{
    EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SplitLinesOf,
                         ::testing::Values(SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                                           SplitCase{"LfWithEmptyLine", "a\n\nb", {"a", "", "b"}},
                                           SplitCase{"Cr", "a\rb\r", {"a", "b"}},
                                           SplitCase{"NoBreak", "no break", {"no break"}},
                                           SplitCase{"Empty", "", {}},
                                           SplitCase{"OneEmptyLine", "\r\n", {""}},
                                           SplitCase{"CrBeforeCrLf", "a\r\r\nb", {"a", "", "b"}}),
                         [](const ::testing::TestParamInfo<SplitCase>& row) { return row.param.name; });

TEST(StrToInt, AcceptsSignAndDigitsOnly)
{
    EXPECT_EQ(StrToInt("8080"), 8080);
    EXPECT_EQ(StrToInt("-5"), -5);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "abc", " 80", "80 ", "0x10", "2147483648", "-", "12a"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + std::string(bad) + "\" is an invalid integer");
        }
    }
}

TEST(SplitCommandLine, FollowsWindowsRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"sc query apacheqv", {"sc", "query", "apacheqv"}},
        {"C:\\qv\\mysql\\bin\\mysqld.exe --install mysqlqv --defaults-file=\"C:\\qv\\mysql\\my.ini\"",
         {"C:\\qv\\mysql\\bin\\mysqld.exe", "--install", "mysqlqv", "--defaults-file=C:\\qv\\mysql\\my.ini"}},
        {"\"C:\\Program Files\\x.exe\" a\\\\\"b c\" d", {"C:\\Program Files\\x.exe", "a\\b c", "d"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\\\b", {"p", "a\\\\b"}},
        {"p \"\"", {"p", ""}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"  p\t a  ", {"p", "a"}},
        {"", {}},
        {"cmd.exe /c \"echo Hello world!\"", {"cmd.exe", "/c", "echo Hello world!"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(SplitCommandLine, QuoteArgumentRoundTrips)
{
    for (std::string arg : {"plain", "with space", "quote\"inside", "trail\\", "trail space\\", "\\\\\"", ""}) {
        auto args = SplitCommandLine("prog " + QuoteArgument(arg));
        ASSERT_EQ(args.size(), 2u) << arg;
        EXPECT_EQ(args[1], arg);
    }
}

TEST(IsWebAddress, TakesHttpAndHttpsAddressesOnly)
{
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"http://127.0.0.1:8080/quorvel/", true},
        {"https://forum.example/x?a=1&b=%20", true},
        {"HTTPS://www.quorvel.com/", true},
        {"http://[::1]:80/", true},
        {"C:\\Windows\\System32\\cmd.exe", false},
        {"calc.exe", false},
        {"file:///C:/Windows/System32/cmd.exe", false},
        {"file://server/share/tool.exe", false}, // a host, as a web address has one
        {"ftp://example.com/tool.exe", false},
        {"HTTP://example.com/", true},
        {"\\\\server\\share\\tool.exe", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ms-settings:", false},
        {"httpx://example.com/", false},
        {"http:/example.com/", false},
        {"http://", false},
        {"https:///path", false},
        {" http://example.com/", false},
        {"http://example.com/ C:\\x.exe", false},
        {"http://example.com/\"--x", false},
        {"http://example.com/\r\nx", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

TEST(IsValidUtf8, TakesWellFormedTextOnly)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xe6\xb6\x88\xe6\x81\xaf", true},         // 消息
        {"\xf0\x9f\x98\x80", true},                     // U+1F600
        {"\xe6\xb6", false},                             // cut at the end
        {"\x80x", false},                                 // a stray continuation byte
        {"\xc0\xaf", false},                             // an overlong "/"
        {"\xed\xa0\x80", false},                         // a surrogate
        {"\xf4\x90\x80\x80", false},                     // above U+10FFFF
        {"\xb4\xf2\xd6\xf7", false},                     // GBK, as a Chinese console writes it
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(FormatOneDecimal, RoundsToATenthWithAPoint)
{
    const struct {
        double value;
        bool wholeWithoutDecimal;
        const char* text;
    } cases[] = {
        {32.84, false, "32.8"}, {0.35, false, "0.4"}, {5.0, false, "5.0"}, {5.0, true, "5"},
        {4.96, true, "5"},      {0.3, true, "0.3"},  {0, true, "0"},      {-1, false, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatOneDecimal(c.value, c.wholeWithoutDecimal), c.text) << c.value;
}

// A writer that converts in pieces holds back only a sequence whose bytes are still to come.
TEST(CompleteUtf8Length, HoldsBackOnlyACutSequence)
{
    const struct {
        std::string text;
        std::size_t complete;
    } cases[] = {
        {"", 0},
        {"ok\n", 3},
        {"\xe6\xb6\x88", 3},         // 消, whole
        {"a\xe6\xb6", 1},             // 消 cut after two bytes
        {"a\xe6", 1},                  // cut after the lead byte
        {"\xf0\x9f\x98", 0},         // U+1F600 cut after three
        {"\xf0\x9f\x98\x80", 4},
        {"x\x80\x80\x80\x80", 5},  // stray continuation bytes wait for nothing
        {"\xb4\xf2\xd6\xf7", 4},    // GBK: invalid, nothing to wait for
        {"\xc3", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteUtf8Length(c.text), c.complete) << c.text;
}

// Names compare without regard to case over all of Unicode, as Windows compares service names.
TEST(FoldCase, FoldsEveryScriptAndKeepsWhatHasNoSingleMapping)
{
    const struct {
        std::string text;
        std::string folded;
    } cases[] = {
        {"ApacheQV", "apacheqv"},
        {"\xc3\x84pfel", "\xc3\xa4pfel"},                             // Äpfel
        {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83"}, // ΣΑΣ
        {"\xcf\x83\xce\xb1\xcf\x82", "\xcf\x83\xce\xb1\xcf\x83"}, // σας: the final sigma too
        {"\xd0\x9c\xd0\x98\xd0\xa0", "\xd0\xbc\xd0\xb8\xd1\x80"}, // МИР
        {"\xe2\x84\xaa", "k"},                                          // the Kelvin sign
        {"\xc3\x9f", "\xc3\x9f"},                                        // ß has no single upper case
        {"\xe1\xba\x9e", "\xc3\x9f"},                                   // ẞ
        {"\xc8\xba", "\xe2\xb1\xa5"},                                   // Ⱥ: the folded form is longer
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                     // Deseret, four bytes
        {"\xe6\xb6\x88\xe6\x81\xaf", "\xe6\xb6\x88\xe6\x81\xaf"},   // 消息: no case
        {"A\xff" "B\xc3", "a\xff" "b\xc3"},                              // bytes of no sequence stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
        EXPECT_TRUE(EqualsNoCase(c.text, c.folded)) << c.text;
    }
    EXPECT_FALSE(EqualsNoCase("\xc3\x84pfel", "apfel"));
}

// Folding is stable: the folded form of every code point folds to itself.
TEST(FoldCase, FoldedFormOfEveryCodePointIsFinal)
{
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string s;
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
        const std::string once = FoldCase(s);
        ASSERT_TRUE(IsValidUtf8(once)) << std::hex << cp;
        ASSERT_EQ(FoldCase(once), once) << std::hex << cp;
    }
}

// Lines a window can lay out at once: each line cut after maxChars characters with "…", multi-byte characters
// counted once and never split, line breaks of every kind starting a new count, and a continued line counted
// from where it stood.
TEST(BoundShownLines, CutsEachLongLineOnceAtItsLimit)
{
    const std::string e = "\xe2\x80\xa6"; // …
    const struct {
        std::string text;
        size_t column; // characters already on the line
        std::string shown;
        size_t columnAfter;
        bool cut;
    } cases[] = {
        {"", 0, "", 0, false},
        {"abcde", 0, "abcde", 5, false},
        {"abcdef", 0, "abcde" + e, 6, true},
        {"abcdefgh\r\nxy\nabcdefg", 0, "abcde" + e + "\r\nxy\nabcde" + e, 7, true},
        {"\xe6\xb6\x88\xe6\x81\xaf\xe6\xb6\x88\xe6\x81\xaf\xe6\xb6\x88\xe6\x81\xaf", 0,
         "\xe6\xb6\x88\xe6\x81\xaf\xe6\xb6\x88\xe6\x81\xaf\xe6\xb6\x88" + e, 6, true}, // 消息 three times
        {"xyz", 3, "xy" + e, 6, true},   // continues a line of three
        {"more", 9, "", 13, false},      // continues a line already cut
        {"ab\rcdefghi", 4, "a" + e + "\rcdefg" + e, 7, true},
    };
    for (const auto& c : cases) {
        size_t column = c.column;
        bool cut = false;
        EXPECT_EQ(BoundShownLines(c.text, column, &cut, 5), c.shown) << c.text;
        EXPECT_EQ(column, c.columnAfter) << c.text;
        EXPECT_EQ(cut, c.cut) << c.text;
    }
}

// Every front end breaks the panel's pieces into lines the same way: CR, LF and CR LF each end one line, also
// when the CR and the LF arrive in two pieces.
TEST(PanelLineBreaker, BreaksLikeThePanelAcrossPieces)
{
    struct Case {
        std::vector<std::string> pieces;
        std::string drawn; // runs as they are, each line end as "|"
    } cases[] = {
        {{"a\r\nb"}, "a|b"},
        {{"a\rb\nc"}, "a|b|c"},
        {{"a\r", "\nb"}, "a|b"},         // CR LF split between two pieces: one line end
        {{"a\r", "\r\nb"}, "a||b"},     // two line ends
        {{"\r\n", "\r\n"}, "||"},
        {{"a\n", "\nb"}, "a||b"},        // LF LF: two line ends
        {{"a\r", "", "\nb"}, "a|b"},     // an empty piece in between changes nothing
        {{"\xe4\xb8\xad\r\n\xe6\x96\x87"}, "\xe4\xb8\xad|\xe6\x96\x87"},
    };
    for (const Case& c : cases) {
        PanelLineBreaker breaker;
        std::string drawn;
        for (const std::string& piece : c.pieces)
            breaker.Split(piece, [&](const std::string& run) { drawn += run; }, [&] { drawn += "|"; });
        EXPECT_EQ(drawn, c.drawn) << ::testing::PrintToString(c.pieces);
    }
}

TEST(MessagePanel, LinesAndAppends)
{
    test::Sandbox sb;
    AddMessage("first");
    AddMessage("");
    AddMessage("start");
    AppendMessager("ok");
    EXPECT_EQ(MessagePanelText(), "\r\nfirst\r\n\r\nstartok");
}

// The panel's lines are bounded across appends too (a line continued piece by piece), the front end is handed
// only what the panel shows, and the debug log keeps a cut message whole.
TEST(MessagePanel, LongLinesAreCutAcrossAppendsAndKeptInTheDebugLog)
{
    test::Sandbox sb;
    DebugMode = 1;
    std::string handed;
    SetMessageListener([&](const std::string& piece) { handed += piece; });
    const std::string huge(kShownLineChars + 10, 'x');
    AddMessage("start");
    AppendMessager(huge);
    AppendMessager("more");
    AddMessage("next");
    SetMessageListener(nullptr);
    DebugMode = 0;
    const std::string shown = "\r\nstart" + std::string(kShownLineChars - 5, 'x') + "\xe2\x80\xa6\r\nnext";
    EXPECT_EQ(MessagePanelText(), shown);
    EXPECT_EQ(handed, shown);
    EXPECT_NE(sb.os.console.find(huge), std::string::npos);
}

TEST(DebugLog, WritesOnlyWhenOnWithBannerAndMarkers)
{
    test::Sandbox sb;
    DebugLog("nothing", "at all");
    EXPECT_EQ(sb.os.consoleOpens, 0);
    EXPECT_EQ(sb.os.console, "");

    DebugMode = 3;
    DebugLog("SaveConfig: x.json");
    DebugLog("> GetServiceStatus:apacheqv", "running");
    DebugLog("empty", "");
    DebugWrite("true", NoValue, false);
    EXPECT_EQ(sb.os.consoleOpens, 1);
    EXPECT_EQ(sb.os.console, "=== Debug Console [Mode: 3] ===\r\n"
                             "\r\nSaveConfig: x.json"
                             "\r\n> GetServiceStatus:apacheqv: running"
                             "\r\nempty: true");
}

TEST(TextRoutines, VersionAndChoice)
{
    EXPECT_EQ(GetVersionText("%s"), "Release");
    EXPECT_EQ(GetVersionText("%d.%d.%d"), "1.2.6");
    EXPECT_EQ(GetVersionText("%d.%d.%d.%d"), "1.2.6.0");
    EXPECT_EQ(ChooseText(true, "true", "false"), "true");
    EXPECT_EQ(ChooseText(false, "force ", ""), "");
}

// A path shown to the user has one kind of separator, the file system's own, whatever the records joined.
TEST(DisplayPath, OneKindOfSeparator)
{
    struct Case {
        const char* record;
        const char* shown;
    } cases[] = {
#ifdef _WIN32
        {"C:\\qv\\runner/languages/en.ini", "C:\\qv\\runner\\languages\\en.ini"},
        {"C:/qv/", "C:\\qv\\"},
#else
        {"/opt/qv/runner/languages\\en.ini", "/opt/qv/runner/languages/en.ini"},
        {"/opt/qv\\quorvel\\bin\\", "/opt/qv/quorvel/bin/"},
#endif
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPath(c.record), c.shown) << c.record;
}

TEST(FormatDayCount, DaysSinceTheEpochOfThePanelsDates)
{
    EXPECT_EQ(FormatDayCount(46000.5, "%Y%m%d-%H%M%S"), "20251209-120000");
    EXPECT_EQ(FormatDayCount(46000.5, "%Y%m"), "202512");
    EXPECT_EQ(FormatDayCount(0.0, "%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
    EXPECT_EQ(FormatDayCount(1.0 - 0.1 / 86400, "%d %H%M%S"), "30 235959"); // rounds within its day
    EXPECT_EQ(FormatDayCount(2.25, "100%% %Q%"), "100%% %Q%");
}
