// A lot state file of any content: the record it gives holds a login time
// with its NUL inside the field, and depends on the file alone, not on what
// the record held before the read.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/lot_file.h"
#include "fuzz_support.h"

namespace {

const char kLotPath[] = ".\\tmp\\L0042.bak";

// Fills the record with values no line can be told from by chance.
void Scramble(std::uint8_t seed) {
    std::memset(&gLotRecord, seed, sizeof gLotRecord);
}

std::string Describe(const LotRecord& r) {
    std::string text =
        std::to_string(r.tested) + " " + std::to_string(r.passed) + " " + std::to_string(r.failed);
    for (std::int16_t count : r.itemFailCount) text += " " + std::to_string(count);
    return text + " [" + std::string(r.loginTime, strnlen(r.loginTime, sizeof r.loginTime)) + "]";
}

bool SameRecord(const LotRecord& a, const LotRecord& b) {
    if (a.tested != b.tested || a.passed != b.passed || a.failed != b.failed) return false;
    for (int i = 0; i < kTestItems; ++i) {
        if (a.itemFailCount[i] != b.itemFailCount[i]) return false;
    }
    return std::strcmp(a.loginTime, b.loginTime) == 0;
}

LotRecord ReadWith(vpc::VirtualPc& pc, std::uint8_t seed) {
    Scramble(seed);
    int code = pc.Run([] { ReadLotFile(kLotPath, kLotCounts); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "reading a lot file ended the process");
    FUZZ_CHECK(
        strnlen(gLotRecord.loginTime, sizeof gLotRecord.loginTime) < sizeof gLotRecord.loginTime,
        "the login time has no NUL in its 17 bytes");
    return gLotRecord;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::Pc();
    fuzz::PutFile("tmp/L0042.bak", data, size);
    LotRecord first = ReadWith(pc, 0xA5);
    LotRecord second = ReadWith(pc, 0x3C);
    FUZZ_CHECK(SameRecord(first, second),
               "the same file read as " + Describe(first) + " and as " + Describe(second));
    return 0;
}
