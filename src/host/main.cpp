// The station on the host PC.
#include <cstdio>
#include <string>

#include "host/host_pc.h"
#include "host/start_checks.h"
#include "host/station_directory.h"
#include "pc/pc.h"
#include "shell/startup.h"

namespace {

// One station at a time in the station directory, with its folders there
// and nothing left of a killed run's saves; false once the reason is told.
bool PrepareStationDirectory() {
    std::string error;
    if (!host::HoldStationDirectory(&error) || !host::MakeStationFolders(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    host::RemoveStaleTemporaryFiles();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (int code = host::AnswerArguments(argc, argv); code >= 0) return code;
    if (!host::TerminalFitsStation()) return 1;
    host::KeepStandardErrorOpen();
    if (!PrepareStationDirectory()) return 1;
    host::HostPc pc;
    std::string error;
    if (!pc.LoadBench(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    pc::Machine::Install(&pc);
    StationMain();
}
