/*
 * Gives a native control an accessible name of the program's choice. The control is subclassed,
 * and when a client asks for its client object, the system's standard accessible object is wrapped
 * in NamedAccessible. That wrapper answers the name of the control itself from the stored string
 * and passes every other call to the system object. The name is one heap string, held both as the
 * subclass's data and as a window property. A second call finds it through the property and
 * replaces it in place, and WM_NCDESTROY frees it along with the subclass.
 */
#include "ui/win32/accessiblename.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

namespace qv::win32ui {

namespace {

// oleacc.dll is loaded when a client first asks (most sessions have none), from the system folder.
using CreateStdFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

// Both pointers stay null when the library or an export is missing, and callers need both.
struct Oleacc {
    CreateStdFn createStd = nullptr;
    LresultFn lresult = nullptr;
};

const Oleacc& OleaccFunctions()
{
    // A function-local static, so the loading runs once; a failed load is kept and never retried.
    static const Oleacc functions = [] {
        Oleacc f;
        // The module is not freed here, so the two pointers stay usable for the whole process.
        if (HMODULE dll = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            // The cast goes through void* to turn GetProcAddress's generic pointer into the typed
            // one; a missing export gives null.
            f.createStd = reinterpret_cast<CreateStdFn>(reinterpret_cast<void*>(GetProcAddress(dll, "CreateStdAccessibleObject")));
            f.lresult = reinterpret_cast<LresultFn>(reinterpret_cast<void*>(GetProcAddress(dll, "LresultFromObject")));
        }
        return f;
    }();
    return functions;
}

bool IsSelf(const VARIANT& child)
{
    // Only a VT_I4 CHILDID_SELF means the control itself, so child elements keep the names the
    // system object gives them.
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's accessible object of the control with its name replaced; every other call goes to it.
class NamedAccessible final : public IAccessible {
public:
    // The wrapper takes over the caller's one reference to inner and releases it when its own
    // count reaches zero.
    NamedAccessible(IAccessible* inner, const std::wstring& name) : inner_(inner), name_(name) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Requests for these three interfaces return the wrapper, so name queries reach it. Other
        // interfaces come from the system object and hand out that object's pointers, not the
        // wrapper's.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, out); // IEnumVARIANT, IOleWindow: the system object's own
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // When the last reference goes, the wrapper releases inner and deletes itself.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            inner_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // The IDispatch methods all go to the system object unchanged.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return inner_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return inner_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override
    {
        return inner_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!IsSelf(child))
            return inner_->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return inner_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        return inner_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return inner_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return inner_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return inner_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return inner_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override { return inner_->get_accHelp(child, help); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override
    {
        return inner_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return inner_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return inner_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        return inner_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        return inner_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        return inner_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return inner_->accDoDefaultAction(child); }
    // Setting the name or value through the object is refused; the name changes only through
    // SetAccessibleName.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // A private destructor means only Release can delete the object, which must therefore be on
    // the heap.
    ~NamedAccessible() = default;
    // The count starts at 1 for the creator, who releases it after handing the object over.
    LONG refs_ = 1;
    IAccessible* inner_;
    std::wstring name_;
};

// The same id is passed to RemoveWindowSubclass, so only this subclass is removed and any others
// on the control are untouched.
constexpr UINT_PTR kSubclassId = 0x51564e; // this file's subclass of a control
constexpr const wchar_t* kNameProperty = L"QuorvelAccessibleName";

LRESULT CALLBACK NamedControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR data)
{
    // The string is read on every question, so a rename takes effect at the next client request.
    auto* name = reinterpret_cast<std::wstring*>(data);
    switch (message) {
    case WM_GETOBJECT:
        // lParam is compared as a 32-bit LONG because OBJID_CLIENT is a negative 32-bit value.
        // Other object ids fall through to DefSubclassProc.
        if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
            // The object is handed over through COM: this thread takes part from the first question on, for as
            // long as it runs (the controls live on the interface thread only).
            static bool comJoined = false;
            // The flag is set only on success, so a failed join is tried again at the next
            // question; the thread is never uninitialised here.
            if (!comJoined)
                comJoined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            const Oleacc& oleacc = OleaccFunctions();
            IAccessible* inner = nullptr;
            // If any step fails, the message falls through to the default handling, and the client
            // gets the standard object with its usual name.
            if (oleacc.createStd && oleacc.lresult &&
                SUCCEEDED(oleacc.createStd(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&inner))) &&
                inner) {
                // The new wrapper takes over inner's reference.
                auto* named = new NamedAccessible(inner, *name);
                // LresultFromObject adds its own reference to the wrapper before handing it out.
                const LRESULT result = oleacc.lresult(__uuidof(IAccessible), wParam, named);
                named->Release(); // the result holds its own reference
                return result;
            }
        }
        break;
    case WM_NCDESTROY:
        // At the window's last message the subclass and property are removed and the string freed;
        // a wrapper already handed out keeps its own copy of the name.
        RemoveWindowSubclass(window, NamedControlProc, id);
        RemovePropW(window, kNameProperty);
        delete name;
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

void SetAccessibleName(HWND__* control, const std::wstring& name)
{
    // A null control is ignored.
    if (!control)
        return;
    // The name kept for the subclass is also a property of the window, where a second call finds it.
    if (auto* kept = static_cast<std::wstring*>(GetPropW(control, kNameProperty))) {
        *kept = name;
        return;
    }
    auto* kept = new std::wstring(name);
    if (!SetWindowSubclass(control, NamedControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(kept))) {
        // If subclassing fails, no property is set and the string is freed, so the control stays
        // as it was.
        delete kept;
        return;
    }
    SetPropW(control, kNameProperty, kept);
}

} // namespace qv::win32ui
