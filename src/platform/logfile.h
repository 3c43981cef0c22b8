// A file that another program keeps writing (a server's log), read while it grows, rotates and is replaced; the
// text of such a file as the program shows it; the free space of the volume that holds a path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// One open file, read at offsets without ever being locked against its writer: the writer goes on appending,
// renaming and removing it (on Windows it is opened with every sharing right). Reads stay on the file that was
// opened even when its name has since been given to another one.
class SharedReadFile {
public:
    SharedReadFile();
    ~SharedReadFile();
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;
    // The file moves along; the one moved from has none open.
    SharedReadFile(SharedReadFile&& other);
    SharedReadFile& operator=(SharedReadFile&& other);

    // Opens path for reading (a regular file only; a folder or a pipe is refused). False when it cannot be
    // opened; any file opened before is closed either way.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    // The open file's size now; -1 when none is open or it cannot be asked.
    long long Size() const;
    // Up to length bytes from offset on (fewer at the end). False when nothing is open or the read fails.
    bool ReadAt(long long offset, std::size_t length, std::string& bytes) const;
    // Whether path names the very file that is open (not a new file put in its place, as a rotation does).
    // False when nothing is open or path names nothing.
    bool SameFileAs(const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A line of a file as the program shows it: well-formed UTF-8 stays as it is; anything else was written in the
// system's code page (on Windows its ANSI code page, the one the servers' own messages use) and is converted
// from it. On POSIX, where the system's text is UTF-8, each byte that starts no well-formed sequence becomes
// U+FFFD.
std::string SystemTextToUtf8(std::string_view bytes);

// UTF-8 text in the system's code page (Windows), for finding it in a file written in that code page; the text
// as it is where the system's text is UTF-8, and also when the code page cannot write it.
std::string Utf8ToSystemText(std::string_view text);

// The code page the two conversions above take for the system's (Windows: its ANSI code page). A test sets
// another one (936 for a Chinese Windows) to play a system it does not run on; 0 gives the system's back.
// Where the system's text is UTF-8 there is no code page and this has no effect.
void SetSystemCodePage(unsigned codePage);

// Appends data to the end of path (made when missing), in one write, so that lines of two writers do not
// interleave within a line. False when it cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view data);

// Free and total bytes of the volume that holds path (a file or a folder; the nearest existing folder above it
// when it is not there yet). False when it cannot be asked.
bool VolumeSpace(const std::string& path, long long& freeBytes, long long& totalBytes);

} // namespace qv
