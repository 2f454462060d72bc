// A records file of any content, as the station reads it back for a lot's
// catch-up: every board it gives is a number a lot can have, with texts that
// end within their fields, of the lot asked for; the boards of one lot are
// among those of all lots; a board that held a serial number is one a lot can
// have too; and whatever the file holds, a lot's summary is searched for a
// line without harm.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "files/summary_file.h"
#include "formats/lot_identity.h"
#include "fuzz_support.h"

namespace {

const char kRecords[] = ".\\records\\rec1290.csv";

struct Taken {
    std::vector<std::string> boards;  // "board lot" each
};

void Take(const CountedBoard& b, void* context) {
    FUZZ_CHECK(b.board >= 1, "a board numbered " + std::to_string(b.board));
    FUZZ_CHECK(strnlen(b.lotNumber, sizeof b.lotNumber) < sizeof b.lotNumber, "a lot without its NUL");
    FUZZ_CHECK(strnlen(b.operatorId, sizeof b.operatorId) < sizeof b.operatorId,
               "an operator without its NUL");
    for (std::int16_t flag : b.itemFail) FUZZ_CHECK(flag == 0 || flag == 1, "an item flag not 0 or 1");
    static_cast<Taken*>(context)->boards.push_back(std::to_string(b.board) + " " + b.lotNumber);
}

Taken Read(vpc::VirtualPc& pc, const char* lot) {
    Taken taken;
    int code = pc.Run([&] { ReadCountedBoards(kRecords, lot, Take, &taken); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "reading the records ended the process");
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vpc::VirtualPc& pc = fuzz::Pc();
    std::filesystem::create_directory("records");
    fuzz::PutFile("records/rec1290.csv", data, size);
    Taken all = Read(pc, nullptr);
    Taken lot = Read(pc, "L0042");
    char wanted[kLotStemBytes];
    LotIdentity("L0042", wanted);
    std::size_t at = 0;
    for (const std::string& board : lot.boards) {
        char identity[kLotStemBytes];
        LotIdentity(board.substr(board.find(' ') + 1).c_str(), identity);
        FUZZ_CHECK(std::strcmp(identity, wanted) == 0, "a board of another lot: " + board);
        while (at < all.boards.size() && all.boards[at] != board) ++at;
        FUZZ_CHECK(at < all.boards.size(), "a board of the lot that all lots lack: " + board);
        ++at;
    }
    for (const char* serial : {"SN-1", "sn-1", "\"", " "}) {
        std::int16_t board = 0;
        int code = pc.Run([&] { board = SerialBoardInLot(kRecords, "L0042", serial, 2); });
        FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "looking for a serial ended the process");
        FUZZ_CHECK(board == 0 || (board >= 1 && board != 2),
                   "a serial's board numbered " + std::to_string(board));
    }
    // The same bytes as a summary: searched, never harmed.
    std::filesystem::create_directory("summary");
    fuzz::PutFile("summary/sum1290.txt", data, size);
    LoginHeader header = {"12/03/90", "08:15:30", "AB1", "L0042"};
    int code = pc.Run([&] { SummaryHasLine(".\\summary\\sum1290.txt", header); });
    FUZZ_CHECK(code == vpc::VirtualPc::kReturned, "searching a summary ended the process");
    return 0;
}
