/*
 * Gives the fuzz targets their shared helpers: Fail reports a broken invariant and aborts, Folder
 * makes one temporary folder per process on first call and removes it at exit, and WriteFile and
 * ReadFile move raw bytes in and out of it. Folder's path lives in a plain char buffer that
 * RemoveFolder reads during exit handling.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qv::fuzz {

void Fail(const std::string& what)
{
    std::fprintf(stderr, "\ninvariant broken: %s\n", what.c_str());
    std::abort();
}

namespace {

// Kept in plain storage so that the clean-up at exit can still read it after the statics are gone.
char folderPath[64];

void RemoveFolder()
{
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing during exit.
    std::filesystem::remove_all(folderPath, ec);
}

} // namespace

const std::string& Folder()
{
    // The lambda runs once, on the first call; every later call returns the same path.
    static const std::string folder = [] {
        // Shared memory when there is some: the atomic writes flush to disk, which would slow every run.
        std::snprintf(folderPath, sizeof folderPath, "%s",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/qvfuzz-XXXXXX" : "/tmp/qvfuzz-XXXXXX");
        // mkdtemp fills in the XXXXXX of folderPath in place, and RemoveFolder later removes that
        // same path.
        if (!mkdtemp(folderPath))
            Fail("cannot create a temporary folder");
        std::atexit(RemoveFolder);
        return std::string(folderPath) + "/";
    }();
    return folder;
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    // Parent folders come first, so a path like Folder() + "languages/fz.ini" can be written on
    // first use.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write catches both a failed open and a failed write.
    if (!out)
        Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> SplitAt(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // Each search resumes past the last separator; "a\n\nb" split at "\n" gives "a", "" and "b".
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // The last piece is always added, so empty text gives one empty piece.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

} // namespace qv::fuzz
