// A log file read from its end: the last lines, the lines before them page by page, the lines written since,
// and a text looked for backwards. Only what is shown is read: a few blocks at a time, whatever the size of the
// file, so a log of gigabytes opens as fast as one of kilobytes and takes the same memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/logfile.h"

namespace qv {

struct LogLine {
    long long offset = 0; // where the line starts in the file
    long long end = 0;    // where the next line starts (after this line's break)
    std::string text;     // as UTF-8, without its line break (SystemTextToUtf8)
    bool complete = true; // false: the last line of the file, its line break not written yet
    bool cut = false;     // only its first LogReader::kLineBytes bytes are in text
};

class LogReader {
public:
    // A longer line is shown up to here and marked as cut.
    static constexpr std::size_t kLineBytes = 16 * 1024;
    // How far back the start of a line is looked for: a longer run without a line break is shown in pieces.
    static constexpr long long kLineScan = 4LL * 1024 * 1024;
    // The most one Follow reads; when more was written since, it goes on from the end and says what it passed.
    static constexpr long long kFollowBytes = 1024 * 1024;

    explicit LogReader(std::string path);

    const std::string& Path() const { return path_; }
    // The file's size when last read; -1 when it could not be opened.
    long long Size() const { return size_; }

    // Opens the file and reads its last count lines. Empty when it cannot be opened (Size() is then -1) or is
    // empty. Sets the position that PageBack and Follow go on from.
    std::vector<LogLine> Tail(std::size_t count);
    // The count lines before the first line read so far, oldest first; empty at the file's start.
    std::vector<LogLine> PageBack(std::size_t count);
    // The count lines before the line that starts at offset, oldest first; PageBack goes on from the first of them.
    std::vector<LogLine> LinesBefore(long long offset, std::size_t count);
    // Whether the first line read so far is the file's first.
    bool AtStart() const { return top_ == 0; }
    // The first line read so far begins here.
    long long Top() const { return top_; }

    // What Follow found besides the lines.
    struct FollowNote {
        bool reopened = false; // the file was replaced (rotated) or cut short: read again from its start
        long long skipped = 0; // bytes written since the last read and passed over (more than kFollowBytes)
    };
    // The lines written since the last read, oldest first. A line that was incomplete at the last read comes
    // again (same offset), now longer or complete. A file replaced under its name (a rotation) or cut shorter is
    // opened again and read from its start.
    std::vector<LogLine> Follow(FollowNote* note = nullptr);

    // Looks for text (letter case of ASCII letters ignored; in UTF-8 and in the system's code page) backwards
    // in the bytes before offset `before` (-1: the file's end), reading at most maxBytes of them. found tells
    // whether it was there; line is then the line that holds it. searchedFrom is where the search stopped: the
    // next search goes on from there (0: the whole file was searched).
    struct Found {
        bool found = false;
        LogLine line;
        long long searchedFrom = 0;
    };
    Found FindBefore(const std::string& text, long long before, long long maxBytes);

    // Up to count lines from offset on (a line's start), oldest first, for showing a found line with what
    // follows it. Sets the position PageBack goes on from to offset.
    std::vector<LogLine> LinesFrom(long long offset, std::size_t count);

private:
    bool Reopen();
    // Where the line that ends at end (exclusive) begins.
    long long LineStartBefore(long long end) const;
    LogLine ReadLine(long long start, long long end) const;
    // Lines between from and to, read forwards; a trailing part without a line break is an incomplete line.
    std::vector<LogLine> LinesBetween(long long from, long long to, std::size_t maxLines) const;

    std::string path_;
    SharedReadFile file_;
    long long size_ = -1;
    long long top_ = 0;    // first byte of the first line read
    long long bottom_ = 0; // first byte not yet delivered complete (the start of an incomplete last line)
};

} // namespace qv
