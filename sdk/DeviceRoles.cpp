// The role table: which unit slot of a drive carries the public, the secure and
// the extra partition, by partition mode and controller generation.
#include "sdk/SdkInternal.h"

namespace sva {
namespace {

// Up to three modes share a row; unused places hold 0, which is no mode.
struct RoleRow {
    int modes[3];
    Roles roles;  // letterCount, extra, secure, public
};

const RoleRow kNewGeneration[] = {
    {{3, 255}, {1, -1, -1, 0}}, {{7}, {2, -1, 0, 1}},          {{8}, {1, -1, 0, 0}},
    {{21}, {2, 1, 0, -1}},      {{22, 25, 28}, {2, 0, 1, -1}}, {{27, 31}, {3, 0, 1, 2}},
    {{30}, {1, 0, -1, -1}},     {{33}, {2, -1, 1, 0}},
};
const RoleRow kOlderGeneration[] = {
    {{3, 15, 255}, {1, -1, -1, 0}}, {{7, 12}, {2, -1, 0, 1}}, {{8, 26}, {1, -1, 0, 0}},
    {{21, 24}, {2, 0, 1, -1}},      {{30}, {1, 0, -1, -1}},   {{31}, {3, 0, 1, 2}},
};

template <std::size_t N>
const Roles* Find(const RoleRow (&rows)[N], int mode) {
    for (const RoleRow& row : rows) {
        for (int m : row.modes) {
            if (m != 0 && m == mode) return &row.roles;
        }
    }
    return nullptr;
}

}  // namespace

int DeviceRoles(int mode, int newGeneration, Roles* roles) {
    const Roles* found =
        newGeneration != 0 ? Find(kNewGeneration, mode) : Find(kOlderGeneration, mode);
    if (found == nullptr) return 1;
    if (roles != nullptr) *roles = *found;
    return 0;
}

int DeviceRoles(int mode, int newGeneration, int* letterCount, int* extraIndex, int* secureIndex,
                int* publicIndex) {
    Roles roles;
    if (DeviceRoles(mode, newGeneration, &roles) != 0) return 1;
    if (letterCount != nullptr) *letterCount = roles.letterCount;
    if (extraIndex != nullptr) *extraIndex = roles.extraIndex;
    if (secureIndex != nullptr) *secureIndex = roles.secureIndex;
    if (publicIndex != nullptr) *publicIndex = roles.publicIndex;
    return 0;
}

}  // namespace sva
