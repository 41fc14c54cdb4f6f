// Program entry: privileges are given up before anything else runs.
#include <cstdio>
#include <exception>
#include <utility>

#include "app/program.h"
#include "platform/privileges.h"

int main(int argc, char* argv[]) {
    // First of all: no library may load a plugin or module while the process
    // holds a capability (given to open raw ICMP sockets) or another identity.
    ulz::StartUp start;
    try {
        start = ulz::giveUpPrivileges();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "UlvekLineZelk : impossible de renoncer aux privilèges (%s)\n",
                     e.what());
        return 1;
    }
    return ulz::app::runProgram(argc, argv, std::move(start));
}
