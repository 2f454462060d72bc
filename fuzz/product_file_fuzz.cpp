// product.men of any content. Field by field: every field fits its 16 bytes
// with its NUL, is not empty, holds no bar, semicolon or line feed, and stands
// in the data as read. Then the login window: its two values are the first two
// fields, or both defaults when there are fewer, and nothing past them moves.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/product_file.h"
#include "fuzz_support.h"
#include "screen/windows.h"

namespace {

constexpr int kLoginWindow = 1;
constexpr int kDestinationBytes = 16;  // 15 characters and the NUL
constexpr char kUnset = 'Z';

const char kProductPath[] = ".\\config\\product.men";

bool Unset(const char* value) {
    for (int i = 0; i < kFieldBytes; ++i) {
        if (value[i] != kUnset) return false;
    }
    return true;
}

// The fields ReadConfigField gives one after another, into a destination of
// exactly its documented size, so a byte written past it is a heap overflow.
std::vector<std::string> ReadFields(const std::string& text) {
    std::vector<std::string> fields;
    pc::DosFile* file = pc::OpenFile(kProductPath, "r");
    FUZZ_CHECK(file != nullptr, "product.men does not open");
    auto destination = std::make_unique<char[]>(kDestinationBytes);
    // Each field takes at least one byte of the data, so this bounds the loop.
    for (std::size_t call = 0; call <= text.size() + 1; ++call) {
        std::memset(destination.get(), kUnset, kDestinationBytes);
        int result = ReadConfigField(file, destination.get());
        FUZZ_CHECK(result == 0 || result == 1, "ReadConfigField gave " + std::to_string(result));
        if (result == 1) break;
        std::size_t length = strnlen(destination.get(), kDestinationBytes);
        FUZZ_CHECK(length < kDestinationBytes, "a field without its NUL in 16 bytes");
        std::string field(destination.get(), length);
        // A NUL byte of the data is collected like any other and cuts the text short.
        FUZZ_CHECK(!field.empty() || text.find('\0') != std::string::npos, "an empty field");
        FUZZ_CHECK(field.find_first_of("|;\n") == std::string::npos,
                   "a field holds a separator: " + field);
        FUZZ_CHECK(text.find(field) != std::string::npos, "a field not in the data: " + field);
        fields.push_back(field);
        FUZZ_CHECK(fields.size() <= text.size(), "more fields than bytes");
    }
    pc::CloseFile(file);
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::PcWithLoginWindow();
    fuzz::PutFile("config/product.men", data, size);
    std::string text = fuzz::TextModeData(data, size);

    std::vector<std::string> fields;
    owindow& w = owindowTable[kLoginWindow];
    std::memset(w.value, kUnset, sizeof w.value);
    int code = pc.Run([&] {
        fields = ReadFields(text);
        ReadProductFile(kLoginWindow);
    });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "reading product.men ended the process");

    for (int i = 0; i < 2; ++i) {
        FUZZ_CHECK(strnlen(w.value[i], kDestinationBytes) < kDestinationBytes,
                   "value " + std::to_string(i) + " without its NUL in 16 bytes");
    }
    std::string operatorId = w.value[0];
    std::string lotNumber = w.value[1];
    if (fields.size() >= 2) {
        FUZZ_CHECK(operatorId == fields[0], "operator ID " + operatorId + ", field " + fields[0]);
        FUZZ_CHECK(lotNumber == fields[1], "lot number " + lotNumber + ", field " + fields[1]);
    } else {
        FUZZ_CHECK(operatorId == "XQ" && lotNumber == "A1235",
                   "a short file gives " + operatorId + " and " + lotNumber);
    }
    for (int i = 2; i < kFormFields; ++i) {
        FUZZ_CHECK(Unset(w.value[i]), "value " + std::to_string(i) + " was written");
    }
    return 0;
}
