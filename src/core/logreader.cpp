/*
 * Reads a log file in fixed-size blocks and keeps only byte offsets between calls, never the
 * file's text. Tail starts top_ and bottom_ at the file's end, then PageBack walks back one line
 * at a time with LineStartBefore and ReadLine, moving top_ to the oldest line delivered. Follow
 * reads forward from bottom_ with LinesBetween; bottom_ stays at the start of an incomplete last
 * line, so that line is read again. FindBefore scans backwards in larger blocks and turns a match
 * into its line. LinesBefore, LinesFrom, FindBefore and Follow reopen a closed file themselves,
 * while PageBack then returns nothing.
 */
#include "core/logreader.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

constexpr long long kBlock = 64 * 1024;
// Searches read larger blocks than line scans, so a long backwards search takes fewer reads.
constexpr long long kFindBlock = 1024 * 1024;

// The bytes of a line as text: a cut line loses the sequence its cut split before it is decoded, so that a
// UTF-8 line is not taken for one in the system's code page.
std::string LineText(std::string_view bytes, bool cut)
{
    if (cut) {
        // The split sequence is dropped only when what remains is valid UTF-8; otherwise the bytes
        // go to the code-page conversion whole.
        const std::size_t whole = CompleteUtf8Length(bytes);
        if (IsValidUtf8(bytes.substr(0, whole)))
            bytes = bytes.substr(0, whole);
    }
    // Both CR and LF are stripped, so a CR LF line and an LF line give the same text.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.remove_suffix(1);
    return SystemTextToUtf8(bytes);
}

} // namespace

LogReader::LogReader(std::string path) : path_(std::move(path)) {}

bool LogReader::Reopen()
{
    if (!file_.Open(path_)) {
        // -1 marks a failed open for Size().
        size_ = -1;
        return false;
    }
    size_ = file_.Size();
    return size_ >= 0;
}

long long LogReader::LineStartBefore(long long end) const
{
    // The byte right before end is the line's own break (or its last byte): the search starts before it.
    const long long floor = std::max(0LL, end - kLineScan);
    // Starting one byte before end skips the line's own break, so the search cannot stop at it.
    long long hi = end - 1;
    std::string block;
    while (hi > floor) {
        const long long lo = std::max(floor, hi - kBlock);
        if (!file_.ReadAt(lo, static_cast<std::size_t>(hi - lo), block))
            return floor;
        const auto at = block.rfind('\n');
        if (at != std::string::npos)
            return lo + static_cast<long long>(at) + 1;
        // A short read means the file ended early; the scan gives up at floor.
        if (block.size() < static_cast<std::size_t>(hi - lo))
            return floor;
        hi = lo;
    }
    // With no break within kLineScan, the line starts at floor: a run of 5 MiB without a break
    // ending at 10 MiB starts at 6 MiB, and the rest comes as an earlier line.
    return floor;
}

LogLine LogReader::ReadLine(long long start, long long end) const
{
    LogLine line;
    line.offset = start;
    line.end = end;
    // Only the first kLineBytes bytes are read, whatever the line's length.
    line.cut = end - start > static_cast<long long>(kLineBytes);
    std::string bytes;
    file_.ReadAt(start, static_cast<std::size_t>(std::min<long long>(end - start, kLineBytes)), bytes);
    char last = bytes.empty() ? '\0' : bytes.back();
    if (line.cut) {
        std::string tail;
        // For a cut line the read stopped before the end, so its last byte is read on its own to
        // tell whether the break is there.
        last = file_.ReadAt(end - 1, 1, tail) && !tail.empty() ? tail[0] : '\0';
    }
    line.complete = last == '\n';
    line.text = LineText(bytes, line.cut);
    return line;
}

std::vector<LogLine> LogReader::Tail(std::size_t count)
{
    // Reset first, so a failed open leaves both positions at 0.
    top_ = bottom_ = 0;
    if (!Reopen())
        return {};
    top_ = size_;
    bottom_ = size_;
    std::vector<LogLine> lines = PageBack(count);
    if (!lines.empty() && !lines.back().complete)
        bottom_ = lines.back().offset;
    return lines;
}

std::vector<LogLine> LogReader::PageBack(std::size_t count)
{
    std::deque<LogLine> lines;
    if (!file_.IsOpen())
        return {};
    long long end = top_;
    while (lines.size() < count && end > 0) {
        const long long start = LineStartBefore(end);
        // Lines are found newest first; push_front keeps the result oldest first.
        lines.push_front(ReadLine(start, end));
        end = start;
    }
    top_ = end;
    return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}

std::vector<LogLine> LogReader::LinesBefore(long long offset, std::size_t count)
{
    if (!file_.IsOpen() && !Reopen())
        return {};
    // Clamping keeps top_ within the file; max guards against a negative size.
    top_ = std::clamp(offset, 0LL, std::max(0LL, file_.Size()));
    return PageBack(count);
}

std::vector<LogLine> LogReader::LinesBetween(long long from, long long to, std::size_t maxLines) const
{
    // Up to maxLines lines from the start of the range; Follow asks for the range's last ones itself.
    std::vector<LogLine> lines;
    LogLine current;
    current.offset = from;
    std::string bytes; // the current line's first bytes (at most kLineBytes)
    std::string block;
    long long at = from;
    auto emit = [&](long long end, bool complete) {
        current.end = end;
        current.complete = complete;
        // bytes holds up to kLineBytes + 1 bytes, room for a complete line's break: 16384 bytes
        // plus LF span 16385 and are not cut.
        current.cut = end - current.offset > static_cast<long long>(kLineBytes) + (complete ? 1 : 0);
        current.text = LineText(bytes, current.cut);
        lines.push_back(std::move(current));
        current = LogLine();
        current.offset = end;
        bytes.clear();
    };
    while (at < to && lines.size() < maxLines) {
        const long long length = std::min(kBlock, to - at);
        if (!file_.ReadAt(at, static_cast<std::size_t>(length), block) || block.empty())
            break;
        std::size_t pos = 0;
        while (pos < block.size() && lines.size() < maxLines) {
            const auto nl = block.find('\n', pos);
            const std::size_t stop = nl == std::string::npos ? block.size() : nl + 1;
            // Bytes past the limit are not kept, but pos still moves to the break, so offsets stay
            // exact.
            if (bytes.size() < kLineBytes + 1)
                bytes.append(block, pos, std::min(stop - pos, kLineBytes + 1 - bytes.size()));
            pos = stop;
            if (nl != std::string::npos)
                emit(at + static_cast<long long>(stop), true);
        }
        at += static_cast<long long>(pos);
        // A short block means the file ended before to.
        if (block.size() < static_cast<std::size_t>(length))
            break;
    }
    // Bytes after the last break form an incomplete line, emitted only when there are any.
    if (lines.size() < maxLines && at > current.offset)
        emit(at, false);
    return lines;
}

std::vector<LogLine> LogReader::Follow(FollowNote* note)
{
    FollowNote local;
    FollowNote& n = note ? *note : local;
    n = FollowNote();
    std::vector<LogLine> lines;
    constexpr std::size_t kFollowLines = 4096;
    auto take = [&](long long from, long long to) {
        if (to - from > kFollowBytes) {
            // Only the end: the lines of the last kFollowBytes, starting at a line's start.
            long long start = to - kFollowBytes;
            std::string block;
            if (file_.ReadAt(start, static_cast<std::size_t>(std::min(kBlock, to - start)), block)) {
                const auto nl = block.find('\n');
                if (nl != std::string::npos)
                    start += static_cast<long long>(nl) + 1;
            }
            // For from 0 and to 3 MiB, start is 2 MiB plus the bytes up to that LF, and those
            // bytes count as skipped.
            n.skipped += start - from;
            from = start;
        }
        std::vector<LogLine> more = LinesBetween(from, to, static_cast<std::size_t>(-1));
        // Only the last kFollowLines lines are kept; the bytes of the ones dropped add to skipped.
        if (more.size() > kFollowLines) {
            for (auto it = more.begin(); it != more.end() - kFollowLines; ++it)
                n.skipped += it->end - it->offset;
            more.erase(more.begin(), more.end() - kFollowLines);
        }
        // The next read starts at the first line not yet complete.
        if (!more.empty())
            bottom_ = more.back().complete ? more.back().end : more.back().offset;
        for (LogLine& line : more)
            lines.push_back(std::move(line));
    };

    if (file_.IsOpen() && !file_.SameFileAs(path_)) {
        // Rotated: what the old file got after the last read comes first, then the new file from its start.
        const long long oldSize = file_.Size();
        // The old file's remainder since bottom_ comes before the new file is opened.
        if (oldSize > bottom_)
            take(bottom_, oldSize);
        file_.Close();
    }
    if (!file_.IsOpen()) {
        if (!Reopen())
            return lines;
        n.reopened = true;
        top_ = bottom_ = 0;
    }
    size_ = file_.Size();
    // A file now shorter than bottom_ was cut, so it is read again from the start.
    if (size_ < bottom_) {
        n.reopened = true;
        top_ = bottom_ = 0;
    }
    if (size_ > bottom_)
        take(bottom_, size_);
    return lines;
}

LogReader::Found LogReader::FindBefore(const std::string& text, long long before, long long maxBytes)
{
    Found result;
    if (!file_.IsOpen() && !Reopen())
        return result;
    const long long size = file_.Size();
    if (before < 0 || before > size)
        before = size;
    result.searchedFrom = before;
    if (text.empty())
        return result;
    std::vector<std::string> needles{ToLowerAscii(text)};
    // The text in the system's code page is searched too, but only when it differs from the UTF-8
    // form.
    const std::string coded = ToLowerAscii(Utf8ToSystemText(text));
    if (coded != needles.front())
        needles.push_back(coded);
    std::size_t longest = 0;
    for (const std::string& needle : needles)
        longest = std::max(longest, needle.size());

    // A negative maxBytes makes floor equal to before, so nothing is searched.
    const long long floor = std::max(0LL, before - std::max(0LL, maxBytes));
    long long hi = before;
    std::string block;
    while (hi > floor) {
        const long long lo = std::max(floor, hi - kFindBlock);
        // The block reaches into the one after it by a needle's length, for a match across the seam.
        const long long readEnd = std::min(before, hi + static_cast<long long>(longest) - 1);
        if (!file_.ReadAt(lo, static_cast<std::size_t>(readEnd - lo), block))
            break;
        const std::string lower = ToLowerAscii(block);
        std::size_t best = std::string::npos;
        for (const std::string& needle : needles) {
            const auto at = lower.rfind(needle);
            // The highest position over all needles wins, since the search goes backwards.
            if (at != std::string::npos && (best == std::string::npos || at > best))
                best = at;
        }
        if (best != std::string::npos) {
            const long long match = lo + static_cast<long long>(best);
            const long long start = LineStartBefore(match + 1);
            // That one line is read forwards, up to the file's end.
            std::vector<LogLine> line = LinesBetween(start, size, 1);
            if (!line.empty()) {
                result.found = true;
                result.line = std::move(line.front());
                // The next search goes on before this line, so the same match is not found again.
                result.searchedFrom = start;
                return result;
            }
        }
        hi = lo;
    }
    // hi is floor when the range was exhausted, or the block whose read failed.
    result.searchedFrom = hi;
    return result;
}

std::vector<LogLine> LogReader::LinesFrom(long long offset, std::size_t count)
{
    if (!file_.IsOpen() && !Reopen())
        return {};
    // top_ is set to offset so that PageBack goes on before the lines shown.
    top_ = std::clamp(offset, 0LL, std::max(0LL, file_.Size()));
    return LinesBetween(top_, file_.Size(), count);
}

} // namespace qv
