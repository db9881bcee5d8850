/*
 * Resets and copies the drive table so that `first` stays on the table's own slots.
 */
#include "sdk/command/DeviceEntry.h"

DeviceTable::DeviceTable(std::int32_t roleNumber) : role(roleNumber) {
    Clear();
}

DeviceTable::DeviceTable(const DeviceTable& other) {
    *this = other;
}

DeviceTable& DeviceTable::operator=(const DeviceTable& other) {
    if (this == &other) return *this;
    for (int i = 0; i < kDeviceTableSlots; ++i) entries[i] = other.entries[i];
    count = other.count;
    capacity = other.capacity;
    role = other.role;
    // Taking other.first would leave this table pointing into the source, dangling once that is
    // destroyed.
    first = entries;
    return *this;
}

void DeviceTable::Clear() {
    for (DeviceEntry& e : entries) e.Clear();
    count = 0;
    capacity = kDeviceTableSlots;
    first = entries;
}
