// The program after its privileged start (see platform/privileges.h): the
// command line, the settings folder, the windows and the message loop.
#pragma once

#include <vector>

#include "platform/privileges.h"

namespace ulz::app {

// Runs the program; returns its exit status.
int runProgram(int argc, char* argv[], StartUp start);

// The arguments Qt gets (program name, the options we do not know, a final
// null): none of the options after a privileged start, as they come from
// someone less trusted and some of them make Qt load code.
std::vector<char*> qtArguments(const std::vector<char*>& rest, bool secure);

}  // namespace ulz::app
