#include <windows.h>

#include <algorithm>
#include <atomic>
#include <streambuf>
#include <string>

#include "platform/stdstreams.h"
#include "platform/utf8.h"
#include "platform/win32/unicode.h"

namespace qv {

namespace {

std::atomic<bool> filesForPeople{false};

// Collects what is written and hands it on at each flush (and when 4 KiB have gathered): to a console as UTF-16,
// holding back a UTF-8 sequence cut by the flush until its last bytes come; to a file, when the text is for people,
// in the console's code page with CRLF line ends; to anything else (a pipe, data) as the bytes.
class StandardBuffer : public std::streambuf {
public:
    explicit StandardBuffer(DWORD which) : handle_(GetStdHandle(which))
    {
        DWORD mode = 0;
        console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
        file_ = !console_ && handle_ && handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_DISK;
    }
    ~StandardBuffer() override { Flush(true); }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            pending_ += static_cast<char>(c);
            if (pending_.size() >= 4096)
                Flush(false);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096)
            Flush(false);
        return n;
    }
    int sync() override
    {
        Flush(false);
        return 0;
    }

private:
    void Flush(bool all)
    {
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE || pending_.empty())
            return;
        if (file_ && filesForPeople.load()) {
            WriteForPeople(all);
            return;
        }
        if (!console_) {
            WriteAll(pending_.data(), pending_.size());
            pending_.clear();
            return;
        }
        const std::size_t ready = all ? pending_.size() : CompleteUtf8Length(pending_);
        const std::wstring text = win32::Widen(std::string_view(pending_).substr(0, ready));
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
            if (!WriteConsoleW(handle_, text.data() + done, chunk, &written, nullptr) || written == 0)
                break;
            done += written;
        }
        pending_.erase(0, ready);
    }
    // `type` and Notepad read a file in the console's code page (936 on a Chinese Windows) and end its lines with
    // CRLF; a process without a console takes the code page a console would have (the OEM one). A character the
    // code page lacks becomes its default character.
    void WriteForPeople(bool all)
    {
        const std::size_t ready = all ? pending_.size() : CompleteUtf8Length(pending_);
        std::string text;
        text.reserve(ready + ready / 16);
        for (std::size_t i = 0; i < ready; ++i) {
            const char c = pending_[i];
            if (c == '\n' && !afterCr_)
                text += '\r';
            afterCr_ = c == '\r';
            text += c;
        }
        pending_.erase(0, ready);
        UINT codePage = GetConsoleOutputCP();
        if (codePage == 0)
            codePage = GetOEMCP();
        if (codePage == CP_UTF8) {
            WriteAll(text.data(), text.size());
            return;
        }
        const std::wstring wide = win32::Widen(text);
        if (wide.empty())
            return;
        const int size =
            WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            WriteAll(text.data(), text.size()); // a code page the system cannot write: the text as it is
            return;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                            nullptr);
        WriteAll(bytes.data(), bytes.size());
    }
    void WriteAll(const char* data, std::size_t size)
    {
        while (size > 0) {
            DWORD written = 0;
            if (!WriteFile(handle_, data, static_cast<DWORD>(std::min<std::size_t>(size, 65536)), &written, nullptr) ||
                written == 0)
                return; // a closed pipe: the reader has gone, nothing more to do
            data += written;
            size -= written;
        }
    }

    HANDLE handle_;
    bool console_ = false;
    bool file_ = false;
    bool afterCr_ = false; // the last byte written to a file was a CR: an LF after it is not doubled
    std::string pending_;
};

} // namespace

void SetFileTextForPeople(bool forPeople)
{
    filesForPeople.store(forPeople);
}

std::ostream& StandardOutput()
{
    static StandardBuffer buffer(STD_OUTPUT_HANDLE);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& StandardError()
{
    static StandardBuffer buffer(STD_ERROR_HANDLE);
    static std::ostream stream(&buffer);
    return stream;
}

} // namespace qv
