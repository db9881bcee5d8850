/*
 * Walks the present interfaces of one class and collects their paths, with the parent's device ID
 * on request. PresentInterfaces holds the setup API's list in a DeviceInfoSet, which frees it on
 * each way out, and passes each device on to ParentId.
 */
#include "platform/windows/DeviceInterfaces.h"

#include <vector>

namespace platform::windows::win {

namespace {

class DeviceInfoSet {
public:
    explicit DeviceInfoSet(const GUID& cls)
        : set_(::SetupDiGetClassDevsA(&cls, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
    // A copy would destroy the same list twice.
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet() {
        if (Valid()) ::SetupDiDestroyDeviceInfoList(set_);
    }
    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

// Goes one step up the device tree. Either call failing gives an empty string, and the interface
// is still listed.
std::string ParentId(DEVINST device) {
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) return {};
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDA(parent, id, sizeof id, 0) != CR_SUCCESS) return {};
    return id;
}

}  // namespace

std::vector<DeviceInterface> PresentInterfaces(const GUID& cls, bool withParents,
                                               std::size_t pathLimit) {
    std::vector<DeviceInterface> out;
    DeviceInfoSet set(cls);
    if (!set.Valid()) return out;
    // Room for the size field and a path of the limit's length.
    std::vector<std::uint8_t> buffer(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + pathLimit);
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!::SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &cls, index, &data)) {
            if (::GetLastError() == ERROR_NO_MORE_ITEMS) break;
            continue;
        }
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // The setup API expects the size of the fixed structure here, not that of the whole
        // buffer; the buffer's size goes into the call below.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiGetDeviceInterfaceDetailA(
                set.Get(), &data, detail, static_cast<DWORD>(buffer.size()), nullptr, &device)) {
            continue;  // longer than the limit, or gone meanwhile
        }
        DeviceInterface entry;
        entry.path = detail->DevicePath;
        // The buffer has a few bytes to spare, so a path slightly over the limit can still arrive.
        // The limit includes the terminating zero: at 260, a path of 259 characters passes and one
        // of 260 does not.
        if (entry.path.size() >= pathLimit) continue;
        // The detail call above filled in DevInst, which the parent lookup starts from.
        if (withParents) entry.parentId = ParentId(device.DevInst);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace platform::windows::win
