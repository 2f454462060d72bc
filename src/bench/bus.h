// The I/O bus: ports mapped to the devices that answer them, and a record of
// every access. A port that no device answers reads 0xFF, as an empty ISA
// bus does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/cpu.h"

namespace bench {

class PortDevice {
   public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t Read(std::uint16_t port) = 0;
    virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
};

enum class Direction : std::uint8_t { kIn, kOut };

struct TraceEntry {
    std::uint16_t port;
    Direction direction;
    std::uint8_t value;
    std::uint64_t micros;  // machine time of the access
    bool interruptsEnabled = true;  // the processor's flag at the access

    bool operator==(const TraceEntry&) const = default;
};

class Bus {
   public:
    explicit Bus(Cpu& cpu);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void Map(std::uint16_t first, int count, PortDevice* device);
    void Unmap(PortDevice* device);
    PortDevice* DeviceAt(std::uint16_t port) const { return devices_[port]; }

    std::uint8_t Read(std::uint16_t port);
    void Write(std::uint16_t port, std::uint8_t value);
    // True while an access is under way, i.e. a device is acting inside one.
    bool Busy() const { return depth_ > 0; }

    // The in-memory trace, off until switched on.
    void SetTracing(bool on) { tracing_ = on; }
    bool Tracing() const { return tracing_; }
    const std::vector<TraceEntry>& Trace() const { return trace_; }
    void ClearTrace() { trace_.clear(); }
    // Appends every access to the file from now on ("" closes it). False,
    // with the reason, when the file cannot be opened for appending.
    bool SetTraceFile(const std::string& path, std::string* error);

   private:
    struct Slots {
        std::size_t trace;
        std::size_t file;
    };
    Slots Begin(std::uint16_t port, Direction direction, std::uint8_t value);
    void End(Slots slots, std::uint8_t value);
    void FlushFile();

    Cpu& cpu_;
    std::vector<PortDevice*> devices_;
    int depth_ = 0;
    bool tracing_ = false;
    std::vector<TraceEntry> trace_;
    // Accesses waiting for the outermost one to end, so that the file, like
    // the trace, lists an access before those its device made inside it.
    std::FILE* file_ = nullptr;
    std::vector<TraceEntry> filePending_;
};

}  // namespace bench
