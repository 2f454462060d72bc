// The login window's two values, written to product.men and read back, come
// back the same: any 1 to 15 bytes that are not the file's separators (bar,
// semicolon, line feed), NUL or the end-of-data byte 0x1A.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/product_file.h"
#include "fuzz_support.h"
#include "screen/windows.h"

namespace {

constexpr int kLoginWindow = 1;
constexpr std::size_t kLongestValue = 15;

// The bytes a value may hold and still be read back as written.
bool Keeps(std::uint8_t c) {
    return c != 0 && c != '|' && c != ';' && c != '\n' && c != 0x1A;
}

// Takes one value from the input: a length byte, then that many bytes that are kept.
std::string TakeValue(const std::uint8_t*& data, const std::uint8_t* end) {
    std::size_t length = data < end ? 1 + *data++ % kLongestValue : 1;
    std::string value;
    while (value.size() < length && data < end) {
        if (Keeps(*data)) value += char(*data);
        ++data;
    }
    if (value.empty()) value = "A";
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::PcWithLoginWindow();
    const std::uint8_t* end = data + size;
    std::string operatorId = TakeValue(data, end);
    std::string lotNumber = TakeValue(data, end);

    owindow& w = owindowTable[kLoginWindow];
    std::memset(w.value, 0, sizeof w.value);
    std::memcpy(w.value[0], operatorId.data(), operatorId.size());
    std::memcpy(w.value[1], lotNumber.data(), lotNumber.size());
    int code = pc.Run([] {
        WriteProductFile(kLoginWindow);
        std::memset(owindowTable[kLoginWindow].value, 'Z', 2 * kFieldBytes);
        ReadProductFile(kLoginWindow);
    });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "product.men ended the process");
    FUZZ_CHECK(strnlen(w.value[0], kFieldBytes) < kFieldBytes, "operator ID without its NUL");
    FUZZ_CHECK(strnlen(w.value[1], kFieldBytes) < kFieldBytes, "lot number without its NUL");
    FUZZ_CHECK(operatorId == w.value[0],
               "operator ID " + operatorId + " read back as " + w.value[0]);
    FUZZ_CHECK(lotNumber == w.value[1], "lot number " + lotNumber + " read back as " + w.value[1]);
    return 0;
}
