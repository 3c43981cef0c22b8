// Setting keys of a section in a settings file's text: the rest of the file, its comments and line ends kept.
#include <gtest/gtest.h>

#include "core/inifile.h"
#include "core/iniedit.h"

namespace qv {
namespace {

// Each case sets time and target in the backup section. The cases show that the old key is matched
// regardless of case, that its line is rewritten without its trailing comment, that a key the
// section lacks goes after the section's last entry, that a missing section is added at the end,
// and that a repeated key line is dropped.
TEST(IniEdit, KeysAreReplacedOrAddedAndTheRestStays)
{
    const std::vector<std::pair<std::string, std::string>> values = {{"time", "03:15"}, {"target", "D:\\qb"}};
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"replaced in place, comments and other sections kept",
         "; settings\n[Backup]\nTIME = 02:30 ; old\nkeepdaily = 7\n\n[mysql]\nsnapshots = 1\n",
         "; settings\n[Backup]\ntime = 03:15\nkeepdaily = 7\ntarget = D:\\qb\n\n[mysql]\nsnapshots = 1\n"},
        {"section missing: added at the end", "[mysql]\nsnapshots = 1",
         "[mysql]\nsnapshots = 1\n\n[backup]\ntime = 03:15\ntarget = D:\\qb\n"},
        {"empty file", "", "[backup]\ntime = 03:15\ntarget = D:\\qb\n"},
        {"CR LF kept; a second line of a key left out", "[backup]\r\ntime=1\r\ntime=2\r\n",
         "[backup]\r\ntime = 03:15\r\ntarget = D:\\qb\r\n"},
        {"the same key in another section untouched", "[apache]\ntime = 9\n[backup]\n",
         "[apache]\ntime = 9\n[backup]\ntime = 03:15\ntarget = D:\\qb\n"},
    };
    for (const Case& c : cases) {
        // The lower-case "backup" also matches the "[Backup]" header of the first case.
        const std::string out = WithIniValues(c.text, "backup", values);
        EXPECT_EQ(out, c.expected) << c.name;
        // The settings reader finds the values.
        TIniFile ini;
        // The edited text must read back through the same parser the program loads its settings
        // with.
        ini.LoadFromText(out);
        EXPECT_EQ(ini.ReadValue("backup/time", ""), "03:15") << c.name;
        EXPECT_EQ(ini.ReadValue("backup/target", ""), "D:\\qb") << c.name;
    }
}

// A megabyte line with no equals sign is copied unchanged, and time is appended after it because
// the section had no such key.
TEST(IniEdit, ALongLineOfJunkIsCopiedThroughInLinearTime)
{
    const std::string junk(1 << 20, 'x');
    const std::string out = WithIniValues("[backup]\n" + junk + "\n", "backup", {{"time", "01:00"}});
    EXPECT_EQ(out, "[backup]\n" + junk + "\ntime = 01:00\n");
}

} // namespace
} // namespace qv
