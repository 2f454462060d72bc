// The station on the host PC.
#include <cstdio>
#include <string>

#include "host/host_pc.h"
#include "pc/pc.h"
#include "shell/startup.h"

int main() {
    host::HostPc pc;
    std::string error;
    if (!pc.LoadBench(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    pc::Machine::Install(&pc);
    StationMain();
}
