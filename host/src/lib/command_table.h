#pragma once
#include "core/service.h"

namespace quillory {

// Every command the host answers, by key.
const CommandTable& host_command_table();

}  // namespace quillory
