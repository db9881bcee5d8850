/*
 * Answers questions about the running Windows: what its version implies, whether the process token
 * belongs to the administrators, and where debug text goes. Functions of ntdll and advapi32 are
 * looked up by name at run time, and a missing one yields an empty or unknown answer instead of a
 * failure to load the program.
 */
#include "platform/windows/SystemInfo.h"

#include "platform/windows/WinApi.h"

namespace platform::windows {

namespace {

constexpr std::uint32_t kXpMajor = 5;
constexpr std::uint32_t kVistaMajor = 6;

// Advapi32, held for the one question.
class Library {
public:
    // A failed load leaves a null module; Find then returns null, so callers need to test the
    // function pointers alone.
    explicit Library(const wchar_t* name) : module_(::LoadLibraryW(name)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_) ::FreeLibrary(module_);
    }
    // The pointer is valid only while this Library lives, because the destructor releases the
    // module.
    template <typename Fn>
    Fn Find(const char* name) const {
        return module_
                   ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)))
                   : nullptr;
    }

private:
    HMODULE module_;
};

}  // namespace

SystemFacts FactsOfVersion(std::uint32_t major, bool workstation) {
    SystemFacts facts;
    facts.convertsToNtfsInPlace = major == kXpMajor;
    facts.membershipUnreliable = major == kVistaMajor && workstation;
    return facts;
}

std::optional<SystemFacts> WindowsSystem::Facts() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // ntdll is mapped into every Windows process, so its handle is borrowed without a reference
    // and must not be freed.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                 reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion returns an NTSTATUS, in which zero is success.
    if (get == nullptr || get(&info) != 0) return std::nullopt;
    // Whatever is neither a server nor a domain controller counts as a workstation.
    const bool workstation =
        info.wProductType != VER_NT_SERVER && info.wProductType != VER_NT_DOMAIN_CONTROLLER;
    return FactsOfVersion(info.dwMajorVersion, workstation);
}

Membership WindowsSystem::IsAdministratorMember() {
    using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using DuplicateTokenExFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSECURITY_ATTRIBUTES,
                                             SECURITY_IMPERSONATION_LEVEL, TOKEN_TYPE, PHANDLE);
    using CheckTokenMembershipFn = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);
    const Library advapi(L"advapi32.dll");
    const auto openToken = advapi.Find<OpenProcessTokenFn>("OpenProcessToken");
    const auto duplicate = advapi.Find<DuplicateTokenExFn>("DuplicateTokenEx");
    const auto check = advapi.Find<CheckTokenMembershipFn>("CheckTokenMembership");
    if (!openToken || !duplicate || !check) return Membership::kUnknown;

    HANDLE raw = nullptr;
    if (!openToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw)) return Membership::kUnknown;
    const win::OwnedHandle token(raw);
    raw = nullptr;
    // CheckTokenMembership accepts an impersonation token, not the primary token of a process,
    // hence the copy. Identification level is enough for a query.
    if (!duplicate(token.Get(), TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation,
                   &raw))
        return Membership::kUnknown;
    const win::OwnedHandle identification(raw);

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Two sub-authorities make up the group's SID, S-1-5-32-544; the six zeros fill unused places.
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &administrators))
        return Membership::kUnknown;
    BOOL member = FALSE;
    const BOOL asked = check(identification.Get(), administrators, &member);
    ::FreeSid(administrators);
    // A failed check stays apart from a negative answer: kNotMember is returned only when the
    // system actually said so.
    if (!asked) return Membership::kUnknown;
    return member ? Membership::kMember : Membership::kNotMember;
}

void WindowsSystem::DebugOutput(std::u16string_view text) {
    // Each UTF-16 unit becomes one wchar_t. The copy also supplies the terminator, which a
    // string_view does not promise.
    const std::wstring wide(text.begin(), text.end());
    ::OutputDebugStringW(wide.c_str());
}

}  // namespace platform::windows
