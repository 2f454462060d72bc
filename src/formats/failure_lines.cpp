#include "formats/failure_lines.h"

#include <cctype>
#include <cstring>

namespace {

// The IRQ test asks for three interrupts; a count other than three fails.
// The DMA test's codes: 1 the first transfer did not come, 2 the second
// brought the wrong byte.
const FailureLine kLines[] = {
    {"gwIntFlag = 0", "no interrupt from the board"},
    {"gwIntFlag = 1", "one interrupt of the three asked for"},
    {"gwIntFlag = 2", "two interrupts of the three asked for"},
    {"gwIntFlag = #", "more interrupts than the three asked for"},
    {"DMA Test Fail = 1", "DMA transfer did not finish"},
    {"DMA Test Fail = 2", "DMA transfer brought the wrong byte"},
    {"FIFO Flag for Empty -- Fail", "FIFO not empty after its reset"},
    {"FIFO Flag for Full -- Fail", "FIFO flag wrong when filled"},
    {"FIFO RAM Read Test -- Fail", "FIFO read back a wrong byte"},
    {"FIFO Flag Should Be Empty After Read Test -- Fail", "FIFO not empty after it was read"},
    {"FIFO Flag for Full (2) -- Fail", "FIFO flag wrong when filled the second time"},
    {"FIFO Flag Should Be Empty After Read Test (2)-- Fail",
     "FIFO read back a wrong byte the second time"},
    {"Test Aborted! Chip's not ready for write.", "chip stopped taking commands: station stopped"},
};
constexpr int kCount = int(sizeof kLines / sizeof kLines[0]);

// The text matches the pattern: '#' takes one or more digits.
bool Matches(const char* pattern, const char* text) {
    while (*pattern) {
        if (*pattern == '#') {
            if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
            while (std::isdigit(static_cast<unsigned char>(*text))) ++text;
            ++pattern;
            continue;
        }
        if (*pattern++ != *text++) return false;
    }
    return *text == '\0';
}

}  // namespace

const FailureLine* FailureLines(int* count) {
    *count = kCount;
    return kLines;
}

const char* PlainFailureName(const std::string& line) {
    if (line.find('\0') != std::string::npos) return nullptr;
    // An exact line before a pattern: "gwIntFlag = 0" is not "#".
    for (const FailureLine& f : kLines)
        if (std::strchr(f.line, '#') == nullptr && line == f.line) return f.plain;
    for (const FailureLine& f : kLines)
        if (std::strchr(f.line, '#') != nullptr && Matches(f.line, line.c_str())) return f.plain;
    return nullptr;
}

std::string PlainFailure(const std::string& line) {
    const char* plain = PlainFailureName(line);
    return plain ? std::string(plain) + " (" + line + ")" : line;
}
