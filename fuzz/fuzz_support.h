// What every fuzz target of the readers shares: one virtual PC for the whole
// process, the input laid down as a file, the bytes a text-mode read yields,
// and a check that stops the run with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/virtual_pc.h"

namespace fuzz {

// The virtual PC of this process: made at the first call, in a fresh station
// directory (config, tmp, summary), and never stuck on an idle station.
vpc::VirtualPc& Pc();
// The same PC with the login window (window 1) defined as start-up defines it.
vpc::VirtualPc& PcWithLoginWindow();

// Writes the bytes, as they are, to a file of the station directory.
void PutFile(const char* hostPath, const std::uint8_t* data, std::size_t size);

// What a DOS text-mode read gives for these bytes on disk: a CR LF pair reads
// as LF, and 0x1A ends the data.
std::string TextModeData(const std::uint8_t* data, std::size_t size);

// Prints the broken property and aborts, so the fuzzer keeps the input.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                            \
    do {                                                                       \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, std::string(what)); \
    } while (0)
