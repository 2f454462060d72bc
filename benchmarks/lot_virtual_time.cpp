// Benchmark: a lot of 500 healthy boards, each passed and counted, run in
// virtual time on the virtual PC until the board limit stops it. Prints the
// wall time it took here and the time the same lot takes at the station by
// its ticks (the virtual clock at the end), their ratio, and the flushes
// (fsync of a file or of a folder) each board's saves cost. With "serials"
// each board's serial number is scanned at its prompt, and the two months of
// records that the station searches for it hold a busy month's records each
// before the lot (RECORDS, default 17600: 800 boards a day, 22 days).
//   bench_lot_virtual_time [BOARDS] [serials [RECORDS]]    (default 500, the lot's limit)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/board_record.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

int main(int argc, char** argv) {
    int boards = argc > 1 ? std::atoi(argv[1]) : 500;
    bool serials = argc > 2 && std::strcmp(argv[2], "serials") == 0;
    int earlier = argc > 3 ? std::atoi(argv[3]) : 17600;
    if (boards < 1 || boards > 500 || (argc > 2 && !serials) || earlier < 0) {
        std::fprintf(stderr, "usage: %s [BOARDS 1..500] [serials [RECORDS]]\n", argv[0]);
        return 2;
    }
    vpc::VirtualPc pc;
    int powerOns = 0;
    pc.Bench().SetSlotPowerHook([&](bench::BenchConfig&) { ++powerOns; });
    if (serials) {
        // A month of another lot's boards in each file the search reads.
        for (const char* path : {"records/rec1190.csv", "records/rec1290.csv"}) {
            std::ofstream file(path, std::ios::binary);
            file << board_record::HeaderLine() << "\r\n";
            for (int i = 0; i < earlier; ++i) {
                file << "\"BENCH\",1990-12-01,07:00:00,07:00:12,\"BEN\",\"EARLIER\"," << i % 500 + 1
                     << ",pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,\"\",3f2a,,0,QA OK,"
                        "counted,12.0,\"SN-E"
                     << i << "\"\r\n";
            }
        }
    }
    // The operator answers each prompt two ticks after it shows.
    for (int board = 0; board < boards; ++board) {
        if (serials)
            pc.op().When(" Board Serial Number:").AfterTicks(2).Type("SN-" + std::to_string(board) +
                                                                     "\r");
        pc.op().When("OK to pass the test?").AfterTicks(2).Type("0");
        pc.op().When("The Board Passed Test.").AfterTicks(2).Type("7");
    }
    const bool toTheLimit = boards == 500;
    if (toTheLimit) {
        pc.op().When("Exceeded The Limit").AfterTicks(2).Type(" ");
    } else {
        // A shorter lot ends at the next board's verdict.
        pc.op().When("OK to pass the test?").AfterTicks(2).Type("0");
        pc.op().When("The Board Passed Test.").AfterTicks(2).Type("X");
    }

    LoginHeader header = testrun::Header("BENCH500", "BEN");
    std::uint64_t startMicros = 0;
    int result = -1;
    auto wallStart = std::chrono::steady_clock::now();
    int code = pc.Run([&] {
        testrun::StartStation();
        gwSerialNumbers = serials ? 1 : 0;
        startMicros = pc.Micros();
        result = RunLot(header);
    });
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (code != vpc::VirtualPc::kReturned || !pc.op().Done()) {
        std::fprintf(stderr, "the lot did not run to its end: waiting for %s\n",
                     pc.op().NextStep().c_str());
        return 1;
    }
    std::string saved = testrun::FileBytes("tmp/BENCH500.bak");
    std::size_t fileFlushes = 0, folderFlushes = 0;
    for (const std::string& step : pc.FileSteps()) {
        if (step.rfind("fsync dir ", 0) == 0)
            ++folderFlushes;
        else if (step.rfind("fsync ", 0) == 0)
            ++fileFlushes;
    }
    double lotSeconds = double(pc.Micros() - startMicros) / 1e6;
    std::printf("a lot of %d healthy boards in virtual time (each passed and counted):\n", boards);
    if (serials)
        std::printf("  serials scanned:            one a board, searched for in %d + %d earlier "
                    "records\n",
                    earlier, earlier);
    std::printf("  boards powered:             %d\n", powerOns);
    // Each counted board is its record appended and two files renamed over
    // the last, each on the disk before the next: the file system counts.
    std::printf("  station directory in:       %s\n",
                std::filesystem::current_path().parent_path().c_str());
    std::printf("  flushes a board:            %.2f (%.2f of files, %.2f of folders)\n",
                double(fileFlushes + folderFlushes) / boards, double(fileFlushes) / boards,
                double(folderFlushes) / boards);
    std::printf("  lot state file at the end:  %s\n", saved.c_str());
    std::printf("  wall time here:             %.3f s (%.2f ms a board)\n", wall,
                1000 * wall / boards);
    std::printf("  station time by its ticks:  %.1f s (%.2f h; %.2f s a board)\n", lotSeconds,
                lotSeconds / 3600, lotSeconds / boards);
    std::printf("  ratio station time / wall:  %.0f to 1\n", lotSeconds / wall);
    std::printf("  result of the lot run:      %d\n", result);
    return 0;
}
