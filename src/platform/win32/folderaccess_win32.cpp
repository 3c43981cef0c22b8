/*
 * Reads a folder's owner and access list to name the accounts, besides a fixed set of trusted
 * ones, that may write to it or take it over, and rewrites a folder's security into one fixed
 * protected form. FolderWritersBesidesAdministrators fetches owner and list with
 * GetNamedSecurityInfoW and hands the list to WritersInAccessList, which walks the allow entries
 * and names each untrusted SID through IsTrusted and AccountName. MakeFolderSafe builds explicit
 * entries from converted SIDs and from service accounts resolved by AccountSid, turns them into a
 * fresh list and writes owner, list and protection in one call.
 */
#include "platform/win32/folderaccess_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "platform/win32/unicode.h"

namespace qv::win32 {

namespace {

// Rights that let an account change what the folder holds or who may: any of them is enough to plant a program.
// Entries that apply only to what the folder holds (inherit-only) count too: they let an account replace a
// program file in it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Each string is converted afresh on every call; one that fails to convert is skipped, so it can
// never make a SID count as trusted.
bool IsTrusted(PSID sid)
{
    // Administrators, SYSTEM, CREATOR OWNER (stands for whoever creates an item, inherited only), and the
    // TrustedInstaller service.
    static const wchar_t* const trusted[] = {L"S-1-5-32-544", L"S-1-5-18", L"S-1-3-0",
                                             L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
    for (const wchar_t* text : trusted) {
        PSID known = nullptr;
        if (!ConvertStringSidToSidW(text, &known))
            continue;
        bool same = EqualSid(sid, known) != FALSE;
        LocalFree(known);
        if (same)
            return true;
    }
    return false;
}

// When the lookup fails (an unknown account, or a name longer than the 256-character buffers) the
// SID string is returned instead; if that fails too, the result is empty.
std::string AccountName(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        std::wstring full = domainSize > 0 && domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return Narrow(full);
    }
    wchar_t* text = nullptr;
    std::string result;
    if (ConvertSidToStringSidW(sid, &text)) {
        result = Narrow(text);
        LocalFree(text);
    }
    return result;
}

} // namespace

// Only ACCESS_ALLOWED_ACE_TYPE entries are weighed: a deny entry does not take an account off the
// list. Names are kept once each, in first-seen order, so two entries for one account give one
// name.
std::vector<std::string> WritersInAccessList(const void* acl)
{
    std::vector<std::string> others;
    const auto* dacl = static_cast<const ACL*>(acl);
    if (!dacl)
        return {"Everyone"}; // no access list: everyone may do everything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (!(allowed->Mask & kWriteRights))
            continue;
        // The SID lies in the entry itself, starting at its SidStart field.
        auto sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
        if (IsTrusted(sid))
            continue;
        std::string name = AccountName(sid);
        if (std::find(others.begin(), others.end(), name) == others.end())
            others.push_back(name);
    }
    return others;
}

FolderWriters FolderWritersBesidesAdministrators(const std::string& folder)
{
    FolderWriters writers;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring path = Widen(folder);
    PSID owner = nullptr;
    // On failure readable stays false and both owner and others stay empty.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return writers;
    writers.readable = true;
    writers.others = WritersInAccessList(dacl);
    if (owner && !IsTrusted(owner))
        writers.owner = AccountName(owner);
    LocalFree(descriptor);
    return writers;
}

bool MakeFolderSafe(const std::string& folder, const std::vector<AccountAccess>& services)
{
    PSID admins = nullptr, system = nullptr, users = nullptr;
    const bool sids = ConvertStringSidToSidW(L"S-1-5-32-544", &admins) &&
                      ConvertStringSidToSidW(L"S-1-5-18", &system) && ConvertStringSidToSidW(L"S-1-5-32-545", &users);
    bool set = false;
    if (sids) {
        // serviceSids gets its full size before any pointer into it is stored in access, so it
        // never reallocates under those pointers.
        std::vector<AccountSidBuffer> serviceSids(services.size());
        std::vector<EXPLICIT_ACCESSW> access;
        auto add = [&](PSID sid, DWORD rights) {
            EXPLICIT_ACCESSW& entry = access.emplace_back();
            entry.grfAccessPermissions = rights;
            entry.grfAccessMode = SET_ACCESS;
            entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
        };
        add(admins, GENERIC_ALL);
        add(system, GENERIC_ALL);
        add(users, GENERIC_READ | GENERIC_EXECUTE);
        // A service whose account AccountSid cannot resolve (non-zero result) is left out without
        // failing the call.
        for (std::size_t i = 0; i < services.size(); ++i)
            if (AccountSid(services[i].account, serviceSids[i]) == 0)
                add(serviceSids[i].bytes, AccessMask(services[i].access));
        PACL acl = nullptr;
        // With no old list given, the new list holds only these entries;
        // PROTECTED_DACL_SECURITY_INFORMATION then keeps the parent's entries from being
        // inherited.
        if (SetEntriesInAclW(static_cast<ULONG>(access.size()), access.data(), nullptr, &acl) == ERROR_SUCCESS) {
            std::wstring path = Widen(folder);
            set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                            PROTECTED_DACL_SECURITY_INFORMATION,
                                        admins, nullptr, acl, nullptr) == ERROR_SUCCESS;
            LocalFree(acl);
        }
    }
    // Freed on every path: when a conversion fails, the && stops early and the later SIDs stay
    // null.
    for (PSID sid : {admins, system, users})
        if (sid)
            LocalFree(sid);
    return set;
}

} // namespace qv::win32
