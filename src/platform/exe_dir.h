// The folder of the running executable, where a build tree or a portable copy keeps its settings.
#pragma once

#include <string>

namespace ulz {

// Folder of the running executable, ending with '/'; "./" when the system
// cannot tell.
std::string executableDir();

}  // namespace ulz
