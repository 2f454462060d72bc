// A lot state line as the board cycle saves it, from any login texts the form
// can hold and any counters, reads back the same thirteen counters and login
// time; the file goes into tmp under a name of its own and nowhere else.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/lot_file.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestText = 16;

// Takes bytes of the input; zeros once it runs out.
struct Input {
    const std::uint8_t* data;
    const std::uint8_t* end;
    std::uint8_t Next() { return data < end ? *data++ : 0; }
};

// A lot number or operator ID: typed (printable) or from product.men, which
// can bring any byte but NUL, line feed and 0x1A.
void TakeText(Input& in, char text[17]) {
    std::size_t length = in.Next() % (kLongestText + 1);
    std::size_t n = 0;
    while (n < length) {
        std::uint8_t c = in.Next();
        if (c == 0 || c == '\n' || c == 0x1A) c = ' ' + c % 95;
        text[n++] = char(c);
    }
    text[n] = '\0';
}

// Two digits within a range, as the DOS date and time give them.
void TakeDigits(Input& in, char* at, int first, int count) {
    int value = first + in.Next() % count;
    at[0] = char('0' + value / 10);
    at[1] = char('0' + value % 10);
}

void TakeClock(Input& in, char text[17], char separator, const int ranges[3][2]) {
    for (int i = 0; i < 3; ++i) {
        TakeDigits(in, text + 3 * i, ranges[i][0], ranges[i][1]);
        if (i < 2) text[3 * i + 2] = separator;
    }
    text[8] = '\0';
}

std::int16_t* Counter(int index) {
    if (index == 0) return &gLotRecord.tested;
    if (index == 1) return &gLotRecord.passed;
    if (index == 2) return &gLotRecord.failed;
    return &gLotRecord.itemFailCount[index - 3];
}

int Entries(const fs::path& dir) {
    int count = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::Pc();
    Input in{data, data + size};
    static const int kDate[3][2] = {{1, 12}, {1, 31}, {0, 100}};
    static const int kTime[3][2] = {{0, 24}, {0, 60}, {0, 60}};
    LoginHeader header = {};
    TakeText(in, header.lotNumber);
    TakeText(in, header.operatorId);
    TakeClock(in, header.loginDate, '/', kDate);
    TakeClock(in, header.loginTime, ':', kTime);
    std::int16_t counts[kLotCounts];
    for (std::int16_t& count : counts) {
        std::uint16_t low = in.Next();
        count = std::int16_t(low | std::uint16_t(in.Next()) << 8);
    }

    char path[kLotPathBytes];
    std::memset(path, 'Z', sizeof path);
    LotFileName(header.lotNumber, path);
    std::size_t length = strnlen(path, sizeof path);
    FUZZ_CHECK(length < sizeof path, "the lot file name has no NUL");
    std::string name(path, length);
    FUZZ_CHECK(name.rfind(".\\tmp\\", 0) == 0 && name.size() > 10 &&
                   name.compare(name.size() - 4, 4, ".bak") == 0,
               "lot file name " + name);
    std::string file = name.substr(6);
    FUZZ_CHECK(file.find_first_of("\\/:") == std::string::npos,
               "lot file name " + name + " leads out of tmp");

    for (int i = 0; i < kLotCounts; ++i) *Counter(i) = counts[i];
    int code = pc.Run([&] { WriteLotFile(path, header); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "writing a lot file ended the process");
    FUZZ_CHECK(Entries("tmp") == 1, "tmp does not hold just the lot file after " + name);
    FUZZ_CHECK(Entries(".") == 4, "a file beside config, tmp, summary and records after " + name);
    FUZZ_CHECK(fs::is_regular_file(fs::path("tmp") / file), "no file tmp/" + file);

    std::memset(&gLotRecord, 0x5A, sizeof gLotRecord);
    code = pc.Run([&] { ReadLotFile(path, kLotCounts); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "reading a lot file ended the process");
    for (int i = 0; i < kLotCounts; ++i) {
        FUZZ_CHECK(*Counter(i) == counts[i],
                   "counter " + std::to_string(i) + " written " + std::to_string(counts[i]) +
                       " read back " + std::to_string(*Counter(i)) + " (lot number [" +
                       header.lotNumber + "], operator ID [" + header.operatorId + "])");
    }
    FUZZ_CHECK(strnlen(gLotRecord.loginTime, 17) < 17 &&
                   std::strcmp(gLotRecord.loginTime, header.loginTime) == 0,
               std::string("login time ") + header.loginTime + " read back otherwise");

    std::error_code error;
    fs::remove(fs::path("tmp") / file, error);
    return 0;
}
