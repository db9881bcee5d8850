// The disk service as a test sets it up: mounts are entries in a table, and
// every call is recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/VolumeManager.h"

class FakeVolumeManager : public platform::linux::VolumeManager {
public:
    struct State {
        std::mutex mutex;
        std::map<std::string, std::string> mounted;  // device → mount point
        std::map<std::string, std::string> mountAt;  // where Mount() puts a device
        std::vector<std::string> calls;              // "Unmount /dev/sdq1", ...
        bool refuseUnmount = false;
        bool refuseFormat = false;  // as udisks2 does without mkntfs
        // Mount calls that fail before the service knows the device, as udisks2
        // right after the kernel has read a new partition table.
        std::map<std::string, int> unknownFor;
    };
    explicit FakeVolumeManager(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<std::string> MountPoints(const std::string& device) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->mounted.find(device);
        if (it == state_->mounted.end()) return {};
        return {it->second};
    }
    bool Unmount(const std::string& device, std::string* error) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->calls.push_back("Unmount " + device);
        if (state_->refuseUnmount) {
            *error = "target is busy";
            return false;
        }
        return state_->mounted.erase(device) > 0;
    }
    std::optional<std::string> Mount(const std::string& device, std::string* error) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->calls.push_back("Mount " + device);
        if (auto unknown = state_->unknownFor.find(device);
            unknown != state_->unknownFor.end() && unknown->second > 0) {
            --unknown->second;
            *error = "Error looking up object for device " + device;
            return std::nullopt;
        }
        auto it = state_->mountAt.find(device);
        if (it == state_->mountAt.end()) {
            *error = "no file system";
            return std::nullopt;
        }
        state_->mounted[device] = it->second;
        return it->second;
    }
    bool Rescan(const std::string& disk, std::string*) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->calls.push_back("Rescan " + disk);
        return true;
    }
    bool Format(const std::string& device, const std::string& type, const std::string& label,
                std::string* error) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->calls.push_back("Format " + device + " " + type + " " + label);
        if (state_->refuseFormat) {
            *error = "mkntfs not found";
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<State> state_;
};
