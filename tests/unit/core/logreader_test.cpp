// The log reader against files the tests write: every line once when paging back from the end, lines past their
// bound, following a file that grows, rotates and is cut short, and finding a text backwards.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logreader.h"
#include "platform/utf8.h"
#include "support/fakes.h"

using namespace qv;
using qv::test::FsPath;
using qv::test::TempDir;

namespace {

std::vector<std::string> Numbered(int count, int from = 1)
{
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i)
        lines.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '.'));
    return lines;
}

// The break goes after every line except the last one when finalBreak is false; {"a", "b"} joined
// with "\n" and false gives "a\nb".
std::string Joined(const std::vector<std::string>& lines, const std::string& lineBreak, bool finalBreak = true)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() || finalBreak ? lineBreak : "");
    return text;
}

std::vector<std::string> Texts(const std::vector<LogLine>& lines)
{
    std::vector<std::string> texts;
    for (const LogLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

// Binary append mode keeps a CRLF as written and leaves the existing bytes in place. The stream
// closes at the end of scope, so the bytes are flushed before the reader's next call.
void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream f(FsPath(path), std::ios::binary | std::ios::app);
    f << bytes;
}

} // namespace

TEST(LogReader, PagingBackFromTheEndGivesEveryLineOnceInOrder)
{
    struct Case {
        const char* lineBreak;
        bool finalBreak;
        std::size_t page;
    };
    // Page 1 forces one line per read, so there are 2999 PageBack calls. Page 5000 is larger than
    // the 3000 lines, so Tail alone returns everything and the loop below never runs.
    const Case cases[] = {{"\n", true, 1}, {"\r\n", true, 7}, {"\n", false, 50}, {"\r\n", false, 5000}};
    const std::vector<std::string> expected = Numbered(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lineBreak == std::string("\n") ? "LF" : "CRLF") + " page " + std::to_string(c.page) +
                     (c.finalBreak ? "" : " without final break"));
        TempDir dir;
        LogReader reader(dir.Write("a.log", Joined(expected, c.lineBreak, c.finalBreak)));
        std::vector<LogLine> lines = reader.Tail(c.page);
        // Tail returns at most the asked number of lines; for page 5000 that is min(5000, 3000) =
        // 3000.
        ASSERT_EQ(lines.size(), std::min(c.page, expected.size()));
        // The last line counts as complete only when the file ends with a break.
        EXPECT_EQ(lines.back().complete, c.finalBreak);
        std::vector<std::string> all = Texts(lines);
        // The step cap keeps a reader that never reaches the start from hanging the test; 10000 is
        // above the 2999 pages the smallest case needs.
        for (int steps = 0; !reader.AtStart() && steps < 10000; ++steps) {
            std::vector<std::string> page = Texts(reader.PageBack(c.page));
            ASSERT_FALSE(page.empty());
            // Each page is older than everything gathered so far, so it goes in front.
            all.insert(all.begin(), page.begin(), page.end());
        }
        // Once at the start, a further PageBack gives nothing rather than repeating the first
        // page.
        EXPECT_TRUE(reader.PageBack(c.page).empty());
        EXPECT_EQ(all, expected);
    }
}

TEST(LogReader, MissingAndEmptyFilesGiveNoLines)
{
    TempDir dir;
    LogReader missing(dir.path() + "none.log");
    EXPECT_TRUE(missing.Tail(10).empty());
    // A missing file reports size -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(missing.Size(), -1);
    LogReader empty(dir.Write("empty.log", ""));
    EXPECT_TRUE(empty.Tail(10).empty());
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_TRUE(empty.AtStart());
}

TEST(LogReader, ALineLongerThanItsBoundIsCutWithoutSplittingACharacter)
{
    TempDir dir;
    // "中" is three bytes: kLineBytes is no multiple of three, so the cut falls inside one.
    std::string wide;
    // The text is at least twice the bound, so the line has to be cut.
    while (wide.size() < 2 * LogReader::kLineBytes)
        wide += "中";
    // A plain ASCII line far beyond the bound, where any cut position is a character boundary.
    const std::string megabyte(1024 * 1024 + 3, 'x');
    LogReader reader(dir.Write("long.log", "before\n" + wide + "\n" + megabyte + "\nafter\n"));
    const std::vector<LogLine> lines = reader.Tail(10);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "before");
    EXPECT_EQ(lines[3].text, "after");
    for (int i : {1, 2}) {
        EXPECT_TRUE(lines[i].cut);
        EXPECT_TRUE(lines[i].complete);
        EXPECT_LE(lines[i].text.size(), LogReader::kLineBytes);
        // A cut moved back to the start of a character loses fewer than four bytes, so the text
        // stays longer than kLineBytes - 4.
        EXPECT_GT(lines[i].text.size(), LogReader::kLineBytes - 4);
        EXPECT_TRUE(IsValidUtf8(lines[i].text));
    }
    EXPECT_EQ(lines[1].text.find("\xEF\xBF\xBD"), std::string::npos) << "cut UTF-8 taken for another code page";
    EXPECT_EQ(lines[2].text, std::string(lines[2].text.size(), 'x'));
}

TEST(LogReader, JunkWithoutLineBreaksComesInBoundedPieces)
{
    TempDir dir;
    // The text is three scan bounds plus 100 bytes with no line break anywhere.
    std::string junk(3 * LogReader::kLineScan + 100, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 131) % 251 + 1 == '\n' ? 'n' : (i * 131) % 251 + 1);
    LogReader reader(dir.Write("junk.log", junk));
    std::vector<LogLine> lines = reader.Tail(1);
    long long covered = 0;
    // The file needs at least four pieces of at most kLineScan bytes each, and ten rounds leave
    // room for that.
    for (int steps = 0; !lines.empty() && steps < 10; ++steps) {
        for (const LogLine& line : lines) {
            // end - offset counts file bytes, not text bytes, because the text may be changed to
            // be valid UTF-8.
            EXPECT_LE(line.end - line.offset, LogReader::kLineScan);
            EXPECT_TRUE(IsValidUtf8(line.text));
            covered += line.end - line.offset;
        }
        lines = reader.PageBack(1);
    }
    EXPECT_TRUE(reader.AtStart());
    // The pieces neither overlap nor leave gaps, so together they cover every byte of the file.
    EXPECT_EQ(covered, static_cast<long long>(junk.size()));
}

TEST(LogReader, FollowGivesNewLinesAndALineAgainWhenItsEndArrives)
{
    TempDir dir;
    const std::string path = dir.Write("f.log", "one\ntwo\n");
    LogReader reader(path);
    EXPECT_EQ(Texts(reader.Tail(10)), (std::vector<std::string>{"one", "two"}));
    // Follow goes on from where Tail stopped, so with no new bytes it gives nothing.
    EXPECT_TRUE(reader.Follow().empty());

    Append(path, "three\nfou");
    std::vector<LogLine> got = reader.Follow();
    ASSERT_EQ(Texts(got), (std::vector<std::string>{"three", "fou"}));
    // The unfinished "fou" is shown already, but marked as incomplete.
    EXPECT_FALSE(got[1].complete);
    const long long partial = got[1].offset;

    Append(path, "r\nfive\n");
    got = reader.Follow();
    ASSERT_EQ(Texts(got), (std::vector<std::string>{"four", "five"}));
    // When its break arrives, the partial line comes again from the same offset, now whole.
    EXPECT_EQ(got[0].offset, partial);
    EXPECT_TRUE(got[0].complete);
    EXPECT_TRUE(reader.Follow().empty());
}

TEST(LogReader, FollowAcrossARotationLosesNoLine)
{
    TempDir dir;
    const std::string path = dir.Write("r.log", "a1\na2\n");
    LogReader reader(path);
    // Tail places the reader at the end of the old file.
    reader.Tail(10);
    // Lines the old file got after the last read, then the rename while the reader holds the file open (on
    // Windows too: it shares the right to rename), then the new file.
    Append(path, "a3\na4\n");
    std::filesystem::rename(FsPath(path), FsPath(path + ".1"));
    Append(path, "b1\nb2\n");
    LogReader::FollowNote note;
    // The lines the old file received before the rename come first, then the new file is read from
    // its start.
    EXPECT_EQ(Texts(reader.Follow(&note)), (std::vector<std::string>{"a3", "a4", "b1", "b2"}));
    EXPECT_TRUE(note.reopened);
    Append(path, "b3\n");
    EXPECT_EQ(Texts(reader.Follow(&note)), (std::vector<std::string>{"b3"}));
    // The note is set again on each call, so an ordinary read reports no reopen.
    EXPECT_FALSE(note.reopened);
}

TEST(LogReader, FollowAfterTheFileWasCutShortStartsAgainAndPassesOverABurst)
{
    TempDir dir;
    const std::string path = dir.Write("t.log", Joined(Numbered(100), "\n"));
    LogReader reader(path);
    reader.Tail(5);
    // The rewrite makes the file shorter than the position the reader had reached.
    dir.Write("t.log", "fresh\n");
    LogReader::FollowNote note;
    // Because the file is shorter than the read position, reading starts again from the beginning.
    EXPECT_EQ(Texts(reader.Follow(&note)), (std::vector<std::string>{"fresh"}));
    EXPECT_TRUE(note.reopened);

    // More than one read's bound at once: the reader goes on from the end and says how much it passed.
    const std::vector<std::string> burst = Numbered(60000, 1000);
    const std::string bytes = Joined(burst, "\n");
    ASSERT_GT(static_cast<long long>(bytes.size()), LogReader::kFollowBytes);
    Append(path, bytes);
    const std::vector<LogLine> got = reader.Follow(&note);
    ASSERT_FALSE(got.empty());
    // Even after passing over most of the burst, the newest line is still shown.
    EXPECT_EQ(got.back().text, burst.back());
    EXPECT_GT(note.skipped, 0);
    long long shownBytes = 0;
    for (const LogLine& line : got)
        shownBytes += line.end - line.offset;
    // The bytes skipped plus the bytes shown account for the whole burst, with nothing counted
    // twice.
    EXPECT_EQ(note.skipped + shownBytes, static_cast<long long>(bytes.size()));
}

TEST(LogReader, FindsATextBackwardsOneLineAfterAnother)
{
    TempDir dir;
    std::vector<std::string> lines = Numbered(20000);
    // Letter case differs from the text looked for; one lies across the seam of two read blocks.
    lines[120] = "AH00558: Could not reliably determine the NEEDLE";
    lines[9000] = "needle in the middle";
    lines[19990] = "a Needle near the end";
    // CRLF breaks make each line break two bytes long, which the offset check below has to follow.
    const std::string text = Joined(lines, "\r\n");
    LogReader reader(dir.Write("find.log", text));
    reader.Tail(10);

    std::vector<std::string> found;
    long long before = -1;
    for (int i = 0; i < 10; ++i) {
        // A before of -1 searches from the end, and 2^40 bytes is more than the whole file. Each
        // hit's searchedFrom becomes the next before, so the search resumes above the last hit.
        const LogReader::Found hit = reader.FindBefore("needle", before, 1LL << 40);
        if (!hit.found) {
            // A failed search that reached the file's start reports 0 as its searchedFrom.
            EXPECT_EQ(hit.searchedFrom, 0);
            break;
        }
        found.push_back(hit.line.text);
        // The hit's offset points at its line's exact bytes in the file.
        EXPECT_EQ(text.substr(static_cast<std::size_t>(hit.line.offset), hit.line.text.size()), hit.line.text);
        before = hit.searchedFrom;
    }
    // Hits come newest first, and case is ignored: "Needle" and "NEEDLE" both match "needle".
    EXPECT_EQ(found, (std::vector<std::string>{lines[19990], lines[9000], lines[120]}));

    // Bounded: nothing within the last bytes asked for, and the search says where it stopped.
    const LogReader::Found near = reader.FindBefore("the middle", -1, 1000);
    EXPECT_FALSE(near.found);
    EXPECT_EQ(near.searchedFrom, static_cast<long long>(text.size()) - 1000);
}

TEST(LogReader, FindsATextThatSpansTwoReadBlocks)
{
    TempDir dir;
    // The reader reads backwards in blocks of a MiB from the end: the text is put across that seam.
    const std::string needle = "seam-crossing-needle";
    // The text has a '\n' every 100 bytes, giving lines of 99 'a's.
    std::string text(3 * 1024 * 1024, 'a');
    for (std::size_t i = 100; i < text.size(); i += 100)
        text[i] = '\n';
    // seam = 3 MiB - 1 MiB = 2097152. The 20-byte needle covers bytes 2097145..2097164, a range
    // with no multiple of 100, so no break is overwritten and the needle stays inside one line.
    const std::size_t seam = text.size() - 1024 * 1024;
    text.replace(seam - 7, needle.size(), needle);
    LogReader reader(dir.Write("seam.log", text));
    const LogReader::Found hit = reader.FindBefore(needle, -1, 1LL << 40);
    ASSERT_TRUE(hit.found);
    EXPECT_NE(hit.line.text.find(needle), std::string::npos);
    // The line that holds the needle starts at or before the needle itself.
    EXPECT_LE(hit.line.offset, static_cast<long long>(seam - 7));
}

TEST(LogReader, LinesOfAnotherCodePageAreShownAsText)
{
    TempDir dir;
    // A UTF-8 line stays as written; a line in a legacy code page (here GBK's "中文") does not pass as UTF-8.
    LogReader reader(dir.Write("cp.log", "UTF-8 中文\n\xD6\xD0\xCE\xC4 GBK\n"));
    const std::vector<LogLine> lines = reader.Tail(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "UTF-8 中文");
    // The line that is not valid UTF-8 is turned into valid text, and its ASCII part stays
    // readable.
    EXPECT_TRUE(IsValidUtf8(lines[1].text));
    EXPECT_NE(lines[1].text.find(" GBK"), std::string::npos);
}
