// A platform whose devices answer with the fuzzer's bytes: a drive on the
// pass-through path, a HID interface, a USB bus and the storage interfaces all
// take their answers from one FuzzInput, in the order the code under test asks.
// Nothing waits (Sleep returns at once) and nothing outside the process is
// touched. One instance lives for the whole run (the platform keeps every
// backend it was given); Reset() hands it the next input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "FakePlatform.h"
#include "FuzzInput.h"

// The fake platform of the transport tests answers the services no target feeds.
class FuzzPlatform : public FakePlatform {
public:
    // Installs the process's one FuzzPlatform on first use and returns it,
    // ready for `input`.
    static FuzzPlatform& For(FuzzInput& input) {
        static FuzzPlatform* instance = [] {
            auto owned = std::make_unique<FuzzPlatform>();
            FuzzPlatform* raw = owned.get();
            platform::Install(std::move(owned));
            return raw;
        }();
        instance->Reset(input);
        return *instance;
    }

    void Reset(FuzzInput& input) {
        in_ = &input;
        open_.clear();
        nextHandle_ = 100;
    }

    // Handles still open: every Open/Create must be matched by its Close.
    std::size_t OpenHandles() const { return open_.size(); }

    // ------------------------------------------------------------ volumes

    platform::VolumeHandle OpenVolume(char, std::uint32_t, std::uint32_t,
                                      std::uint32_t* error) override {
        return Refused(error, platform::kErrorAccessDenied) ? platform::VolumeHandle{}
                                                            : New<platform::VolumeHandle>();
    }
    bool CloseVolume(platform::VolumeHandle volume) override { return Close(volume); }
    bool LockVolume(platform::VolumeHandle) override { return in_->Byte() != 0xFF; }
    bool UnlockVolume(platform::VolumeHandle) override { return in_->Byte() != 0xFF; }
    bool DismountVolume(platform::VolumeHandle) override { return in_->Byte() != 0xFF; }

    // The drive answers: a status (GOOD unless the byte says otherwise), the
    // data-in bytes it has (a short answer moves fewer), and sense bytes.
    std::uint32_t ScsiPassThrough(platform::VolumeHandle,
                                  platform::ScsiPassThroughRequest& request) override {
        const std::uint8_t how = in_->Byte();
        if (how == 0xFF) return platform::kErrorIoDevice;
        auto& sptd = request.sptd;
        sptd.ScsiStatus = (how & 0x80) != 0 ? 0x02 : 0x00;
        if (sptd.DataIn == platform::kDataIn && sptd.DataBuffer != nullptr) {
            const std::size_t moved = in_->Fill(sptd.DataBuffer, sptd.DataTransferLength);
            if ((how & 0x40) != 0) sptd.DataTransferLength = static_cast<std::uint32_t>(moved);
        }
        if (sptd.ScsiStatus != 0 || sptd.Cdb[0] == 0x00) {
            in_->Fill(request.sense,
                      std::min<std::size_t>(sptd.SenseInfoLength, sizeof request.sense));
        }
        return 0;
    }
    std::uint32_t GetStorageDeviceNumber(platform::VolumeHandle,
                                         platform::StorageDeviceNumber* out) override {
        if (in_->Byte() == 0xFF) return platform::kErrorNotSupported;
        out->deviceType = in_->Flag() ? platform::kFileDeviceDisk : platform::kFileDeviceCdrom;
        out->deviceNumber = in_->Byte() & 3;
        out->partitionNumber = in_->Byte() & 1;
        return 0;
    }

    std::uint32_t GetLogicalDrives() override { return letters; }
    platform::DriveType GetDriveType(char) override {
        return static_cast<platform::DriveType>(in_->Byte() % 7);
    }
    // A Windows 7 workstation: no in-place conversion, and membership that
    // the SDK does not ask about.
    std::optional<platform::SystemFacts> Facts() override {
        return platform::SystemFacts{.convertsToNtfsInPlace = false, .membershipUnreliable = true};
    }
    platform::Membership IsAdministratorMember() override { return membership; }

    // ------------------------------------------------------------ HID

    std::vector<std::string> EnumerateHidInterfaces() override {
        std::vector<std::string> paths;
        for (int n = in_->Byte() % 4; n > 0; --n) paths.push_back(in_->Text(64));
        return paths;
    }
    platform::HidHandle OpenHid(const std::string&, std::uint32_t* error) override {
        return Refused(error, platform::kErrorFileNotFound) ? platform::HidHandle{}
                                                            : New<platform::HidHandle>();
    }
    bool CloseHid(platform::HidHandle hid) override { return Close(hid); }
    bool HidGetAttributes(platform::HidHandle, platform::HidAttributes* out) override {
        out->vendorId = in_->Le16();
        out->productId = in_->Le16();
        return in_->Byte() != 0xFF;
    }
    bool HidGetSerialNumberString(platform::HidHandle, std::u16string* out) override {
        const std::string text = in_->Text(200);
        out->assign(text.begin(), text.end());
        return !text.empty();
    }
    bool HidGetIndexedString(platform::HidHandle, std::uint32_t, std::u16string* out) override {
        out->clear();
        return true;
    }
    // Report lengths from the input: most inputs keep the lengths drives use.
    bool HidGetCaps(platform::HidHandle, platform::HidCaps* out) override {
        const std::uint8_t pick = in_->Byte();
        if (pick == 0xFF) return false;
        if (pick < 0xF0) {
            out->inputReportByteLength = 65;
            out->outputReportByteLength = 65;
        } else {
            out->inputReportByteLength = in_->Le16() % 2048;
            out->outputReportByteLength = in_->Le16() % 2048;
        }
        return true;
    }
    bool HidSetNumInputBuffers(platform::HidHandle, std::uint32_t) override { return true; }
    platform::HidTransfer HidWrite(platform::HidHandle, const std::uint8_t*, std::size_t length,
                                   std::uint32_t) override {
        return Transfer(length);
    }
    platform::HidTransfer HidRead(platform::HidHandle, std::uint8_t* report, std::size_t length,
                                  std::uint32_t) override {
        platform::HidTransfer t = Transfer(length);
        if (t.error == 0) t.transferred = in_->Fill(report, t.transferred);
        return t;
    }

    // ------------------------------------------------------------ USB

    std::vector<platform::UsbHostController> EnumerateUsbHostControllers() override {
        std::vector<platform::UsbHostController> list;
        for (int n = in_->Byte() % 3; n > 0; --n) {
            list.push_back(
                {"\\\\.\\HCD" + std::to_string(n), in_->Flag() ? "" : "key", in_->Flag()});
        }
        return list;
    }
    std::optional<std::string> GetRootHubName(const std::string&) override {
        if (in_->Byte() == 0xFF) return std::nullopt;
        return "root";
    }
    platform::HubHandle OpenUsbHub(const std::string&, std::uint32_t* error) override {
        return Refused(error, platform::kErrorAccessDenied) ? platform::HubHandle{}
                                                            : New<platform::HubHandle>();
    }
    bool CloseUsbHub(platform::HubHandle hub) override { return Close(hub); }
    bool GetUsbNodeInformation(platform::HubHandle, platform::UsbNodeInformation* out) override {
        out->numberOfPorts = in_->Byte() % 5;
        return in_->Byte() != 0xFF;
    }
    bool GetUsbConnectionInformation(platform::HubHandle, std::uint32_t port,
                                     platform::UsbConnectionInformation* out) override {
        const std::uint8_t how = in_->Byte();
        if (how == 0xFF) return false;
        out->connectionIndex = port;
        out->deviceIsHub = (how & 1) != 0;
        out->connected = (how & 2) != 0;
        in_->Fill(out->deviceDescriptor, sizeof out->deviceDescriptor);
        out->pipes.clear();
        for (int n = in_->Byte() % 4; n > 0; --n) {
            platform::UsbPipe pipe;
            pipe.endpointAddress = in_->Byte();
            pipe.maxPacketSize = in_->Le16();
            out->pipes.push_back(pipe);
        }
        return true;
    }
    std::optional<std::string> GetUsbExternalHubName(platform::HubHandle, std::uint32_t) override {
        if (in_->Byte() == 0xFF) return std::nullopt;
        return in_->Text(32);
    }
    // A device answers at most what the request asked for, as the host
    // controller's driver does.
    std::optional<std::vector<std::uint8_t>> GetUsbDescriptorFromPort(
        platform::HubHandle, std::uint32_t, const platform::UsbSetupPacket& setup) override {
        if (in_->Byte() == 0xFF) return std::nullopt;
        const std::uint16_t wanted = in_->Le16();
        std::vector<std::uint8_t> answer(std::min(wanted, setup.wLength));
        answer.resize(in_->Fill(answer.data(), answer.size()));
        return answer;
    }

    // ------------------------------------------------------------ storage interfaces

    std::vector<platform::StorageInterface> EnumerateStorageInterfaces(
        platform::StorageClass) override {
        std::vector<platform::StorageInterface> list;
        for (int n = in_->Byte() % 5; n > 0; --n) {
            platform::StorageInterface i;
            i.interfacePath = in_->Text();
            i.parentDeviceId = in_->Text();
            list.push_back(std::move(i));
        }
        return list;
    }
    platform::VolumeHandle OpenStorageInterface(const std::string&, std::uint32_t* error) override {
        return Refused(error, platform::kErrorAccessDenied) ? platform::VolumeHandle{}
                                                            : New<platform::VolumeHandle>();
    }

    // ------------------------------------------------------------ the rest

    platform::MutexHandle CreateNamedMutex(const std::string&) override {
        return New<platform::MutexHandle>();
    }
    bool CloseMutex(platform::MutexHandle mutex) override { return Close(mutex); }

    std::uint32_t letters = 1u << ('E' - 'A') | 1u << ('F' - 'A');
    platform::Membership membership = platform::Membership::kMember;

private:
    // Most opens succeed, so most commands reach the device; an input byte FFh
    // refuses one with `code`.
    bool Refused(std::uint32_t* error, std::uint32_t code) {
        if (in_->Byte() != 0xFF) return false;
        if (error) *error = code;
        return true;
    }
    // Handles of every kind count towards OpenHandles().
    template <typename Handle>
    Handle New() {
        const Handle h(nextHandle_++);
        open_.insert(h.Value());
        return h;
    }
    template <typename Handle>
    bool Close(Handle h) {
        return open_.erase(h.Value()) == 1;
    }
    // A transfer's outcome: mostly the whole report, sometimes a time-out, a
    // failure or a short transfer.
    platform::HidTransfer Transfer(std::size_t length) {
        const std::uint8_t how = in_->Byte();
        if (how == 0xFF) return {platform::kErrorDeviceNotConnected, 0};
        if (how == 0xFE) return {platform::kErrorSemTimeout, 0};
        if (how == 0xFD) return {0, length / 2};
        return {0, length};
    }

    FuzzInput* in_ = nullptr;
    std::set<std::intptr_t> open_;
    std::intptr_t nextHandle_ = 100;
};
