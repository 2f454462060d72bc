#include "bench/bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace bench {

namespace {
constexpr std::size_t kNoSlot = ~std::size_t(0);
constexpr std::size_t kPorts = 0x10000;
}  // namespace

Bus::Bus(Cpu& cpu) : cpu_(cpu), devices_(kPorts, nullptr) {}

Bus::~Bus() {
    if (file_) std::fclose(file_);
}

void Bus::Map(std::uint16_t first, int count, PortDevice* device) {
    for (int i = 0; i < count && first + i < int(kPorts); ++i) devices_[first + i] = device;
}

void Bus::Unmap(PortDevice* device) {
    for (PortDevice*& entry : devices_)
        if (entry == device) entry = nullptr;
}

std::uint8_t Bus::Read(std::uint16_t port) {
    Slots slots = Begin(port, Direction::kIn, 0xFF);
    PortDevice* device = devices_[port];
    std::uint8_t value = device ? device->Read(port) : 0xFF;
    End(slots, value);
    return value;
}

void Bus::Write(std::uint16_t port, std::uint8_t value) {
    Slots slots = Begin(port, Direction::kOut, value);
    if (PortDevice* device = devices_[port]) device->Write(port, value);
    End(slots, value);
}

// The entry is placed before the device acts and its value filled in after,
// so an access comes before those its device made inside it.
Bus::Slots Bus::Begin(std::uint16_t port, Direction direction, std::uint8_t value) {
    ++depth_;
    TraceEntry entry{port, direction, value, cpu_.NowMicros(), cpu_.InterruptsEnabled()};
    Slots slots{kNoSlot, kNoSlot};
    if (tracing_) {
        slots.trace = trace_.size();
        trace_.push_back(entry);
    }
    if (file_) {
        slots.file = filePending_.size();
        filePending_.push_back(entry);
    }
    return slots;
}

void Bus::End(Slots slots, std::uint8_t value) {
    --depth_;
    if (slots.trace < trace_.size()) trace_[slots.trace].value = value;
    if (slots.file < filePending_.size()) filePending_[slots.file].value = value;
    if (depth_ == 0 && file_) FlushFile();
}

void Bus::FlushFile() {
    for (const TraceEntry& entry : filePending_)
        std::fprintf(file_, "%12" PRIu64 " %-3s 0x%04X 0x%02X\n", entry.micros,
                     entry.direction == Direction::kIn ? "in" : "out", entry.port, entry.value);
    std::fflush(file_);
    filePending_.clear();
}

bool Bus::SetTraceFile(const std::string& path, std::string* error) {
    // Accesses under way when the file changes go to the new file.
    if (file_) {
        if (depth_ == 0) FlushFile();
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path.empty()) {
        // A named pipe that nobody reads must not hold the station at its
        // start: the open does not wait for a reader, the writes then do.
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
            file_ = fdopen(fd, "a");
        if (fd >= 0 && !file_) {
            int error = errno;
            close(fd);
            errno = error;
        }
    }
    if (!file_) filePending_.clear();
    if (!path.empty() && !file_) {
        if (error) *error = path + ": cannot be opened for the trace: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace bench
