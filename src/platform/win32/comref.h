// Owners of COM's reference-counted objects, released at the end of their scope: an interface pointer and a BSTR.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

#include "platform/win32/unicode.h"

namespace qv::win32 {

// Holds one reference. The destructor releases it, and copying is deleted so it is never released
// twice.
template <class T> class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (p_)
            p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // Gives p_'s address for a call to fill. Use it only while empty, because a held pointer would
    // be replaced without Release.
    T** Out() { return &p_; }
    void** OutVoid() { return reinterpret_cast<void**>(&p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    // The length is passed explicitly, so embedded null characters are kept.
    explicit Bstr(const std::wstring& text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    explicit Bstr(const std::string& text) : Bstr(Widen(text)) {}
    explicit Bstr(const char* text) : Bstr(std::string(text)) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return s_; }
    operator BSTR() const { return s_; }
    BSTR* Out() { return &s_; }
    // Reads SysStringLen characters rather than stopping at a null. A null BSTR gives an empty
    // text.
    std::string Text() const { return s_ ? Narrow(std::wstring(s_, SysStringLen(s_))) : std::string(); }

private:
    BSTR s_ = nullptr;
};

} // namespace qv::win32
