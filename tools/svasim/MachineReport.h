// What `svasim show` tells about a machine, as JSON and as text.
//
// Never a password: the drive keeps only a salted hash, and that is not shown either.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/sim/SimMachine.h"

namespace svasim {

nlohmann::json DescribeMachine(platform::sim::Machine& machine);
std::string RenderMachine(const nlohmann::json& report);

}  // namespace svasim
