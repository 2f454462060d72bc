#include "fuzz_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "screen/windows.h"

namespace fuzz {

vpc::VirtualPc& Pc() {
    // The test framework's own singleton must outlive the virtual PC, whose
    // destructor asks it whether a test failed.
    static ::testing::UnitTest* framework = ::testing::UnitTest::GetInstance();
    (void)framework;
    static vpc::VirtualPc pc;
    static bool ready = false;
    if (!ready) {
        // A reader's notice waits in virtual time; with no operator steps at
        // all, no wait may count as being stuck.
        pc.SetIdleLimit(std::numeric_limits<std::uint64_t>::max() / 2);
        ready = true;
    }
    return pc;
}

vpc::VirtualPc& PcWithLoginWindow() {
    vpc::VirtualPc& pc = Pc();
    static bool defined = false;
    if (!defined) {
        pc.Run([] { OpenWindow(1, " Test Entry Window ", 1, 1, 23, 79, 1); });
        if (owindowTable[1].lastField != 1) Fail(__FILE__, __LINE__, "the login window's fields");
        defined = true;
    }
    return pc;
}

void PutFile(const char* hostPath, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) Fail(__FILE__, __LINE__, std::string("cannot write ") + hostPath);
}

std::string TextModeData(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1A) break;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        text += char(data[i]);
    }
    return text;
}

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
