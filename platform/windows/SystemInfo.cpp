#include "platform/windows/SystemInfo.h"

#include "platform/windows/WinApi.h"

namespace platform::windows::win {

bool Version(OsVersion* out) {
    if (out == nullptr) return false;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                 reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get == nullptr || get(&info) != 0) return false;
    out->major = info.dwMajorVersion;
    out->minor = info.dwMinorVersion;
    out->build = info.dwBuildNumber;
    switch (info.wProductType) {
        case VER_NT_DOMAIN_CONTROLLER:
            out->productType = kProductDomainController;
            break;
        case VER_NT_SERVER:
            out->productType = kProductServer;
            break;
        default:
            out->productType = kProductWorkstation;
            break;
    }
    return true;
}

namespace {

// Advapi32, held for the one question.
class Library {
public:
    explicit Library(const wchar_t* name) : module_(::LoadLibraryW(name)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_) ::FreeLibrary(module_);
    }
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

Membership AdministratorMembership() {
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
    const OwnedHandle token(raw);
    raw = nullptr;
    if (!duplicate(token.Get(), TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation,
                   &raw))
        return Membership::kUnknown;
    const OwnedHandle identification(raw);

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &administrators))
        return Membership::kUnknown;
    BOOL member = FALSE;
    const BOOL asked = check(identification.Get(), administrators, &member);
    ::FreeSid(administrators);
    if (!asked) return Membership::kUnknown;
    return member ? Membership::kMember : Membership::kNotMember;
}

ToolRun RunHidden(const std::string& commandLine) {
    const auto space = commandLine.find(' ');
    const std::wstring tool = Wide(commandLine.substr(0, space));
    const std::wstring parameters =
        space == std::string::npos ? std::wstring() : Wide(commandLine.substr(space + 1));
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    run.lpVerb = L"open";
    run.lpFile = tool.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&run)) {
        const DWORD error = ::GetLastError();
        return {error != 0 ? error : static_cast<std::uint32_t>(kErrorFileNotFound), 0};
    }
    // A document opened by a running program gives no process to wait for.
    if (run.hProcess == nullptr) return {};
    const OwnedHandle process(run.hProcess);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.Get(), &exitCode);
    return {kErrorSuccess, exitCode};
}

void NotifyShell(char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, root, nullptr);
    ::SHChangeNotify(SHCNE_ALLEVENTS, SHCNF_PATHW, root, nullptr);
}

}  // namespace platform::windows::win
