#include <windows.h>

#include <algorithm>
#include <streambuf>
#include <string>

#include "platform/stdstreams.h"
#include "platform/utf8.h"
#include "platform/win32/unicode.h"

namespace qv {

namespace {

// Collects what is written and hands it on at each flush (and when 4 KiB have gathered): to a console as UTF-16,
// holding back a UTF-8 sequence cut by the flush until its last bytes come; to anything else as the bytes.
class StandardBuffer : public std::streambuf {
public:
    explicit StandardBuffer(DWORD which) : handle_(GetStdHandle(which))
    {
        DWORD mode = 0;
        console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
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
    std::string pending_;
};

} // namespace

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
