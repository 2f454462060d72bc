// Operator IDs and lot numbers typed with every printable character, each
// tested as a lot: whatever is typed, the station writes only its own files,
// and only in its own directories.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "station_run.h"
#include "support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

struct Typed {
    std::string op;
    std::string lot;
};

// Each printable character alone, then all of them in runs as long as the
// fields take, then texts that are paths, devices or wildcards elsewhere.
std::vector<Typed> TypedTexts() {
    std::vector<Typed> texts;
    for (int c = 32; c <= 126; ++c)
        texts.push_back({std::string(1, char(c)), std::string(1, char(c))});
    std::string all;
    for (int c = 32; c <= 126; ++c) all += char(c);
    for (std::size_t at = 0; at < all.size(); at += 3) {
        std::size_t lotAt = (at / 3 * 8) % all.size();
        texts.push_back({all.substr(at, 3), all.substr(lotAt, 8)});
    }
    for (const char* nasty :
         {"..",    "..\\..\\x",  "a/b",     "C:x",     "\\\\",       "*?",  ".",
          " ",     "..\\..\\..", "../../x", "..\\tmp", "tmp\\..\\x", "\\x", "/x",
          "C:\\x", "...",        "./x",     ".\\",     "a\\",        "CON", "NUL",
          "PRN",   "lastfile",   "x.$$$",   "%s%n%d",  "|;|",        "",    "        "}) {
        texts.push_back({std::string(nasty).substr(0, 3), nasty});
    }
    return texts;
}

// Every entry below the directory, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

TEST(TypedTexts, EveryPrintableCharacterInALotTouchesOnlyTheStationsFiles) {
    vpc::VirtualPc pc;
    // The station gets a directory of its own inside the test's, so that
    // anything written beside it is seen too.
    const fs::path outside = fs::current_path();
    for (const char* dir : {"config", "tmp", "summary", "records"}) fs::remove(dir);
    const fs::path station = outside / "station";
    fs::create_directory(station);
    for (const char* dir : {"config", "tmp", "summary", "records"})
        fs::create_directory(station / dir);
    fs::current_path(station);
    robust::LayOutStation();

    const std::vector<Typed> texts = TypedTexts();
    robust::Operator op(pc);
    op.TestBoards();
    bool first = true;
    for (const Typed& typed : texts) {
        // One board counted and saved, the next closed out into the summary.
        op.Login(typed.op, typed.lot, !first)
            .At(robust::kVerdict, "0")
            .At(robust::kPassed, "7")
            .At(robust::kVerdict, "+")
            .At(robust::kFailed, "8");
        first = false;
    }
    pc.op().When(robust::kLoginForm).AfterTicks(1).Type("\x1b");
    op.Quit();
    EXPECT_EQ(robust::RunStation(pc), 0);
    EXPECT_TRUE(pc.op().Done()) << "waiting for: " << pc.op().NextStep();

    fs::current_path(outside);
    EXPECT_EQ(Tree(outside).count("station"), 1u);
    for (const std::string& entry : Tree(outside)) {
        bool ours = entry == "station" || entry.rfind("station/", 0) == 0;
        EXPECT_TRUE(ours) << "written beside the station: " << entry;
    }
    EXPECT_EQ(robust::FileBytes(station / "hardware.zel"), std::string(robust::kHardwareFile, 12));
    const std::set<std::string> stationFiles = {
        "hardware.zel", "config",   "config/product.men",  "tmp",
        "summary",      "temp.raw", "records/rec1290.csv", "records"};
    std::size_t lotFiles = 0;
    for (const std::string& entry : Tree(station)) {
        fs::path path(entry);
        if (stationFiles.count(entry)) continue;
        if (path.parent_path() == "summary") {
            EXPECT_TRUE(fs::is_regular_file(station / path)) << entry;
            continue;
        }
        ASSERT_EQ(path.parent_path(), "tmp") << "outside config, tmp and summary: " << entry;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(station / path))) << entry;
        EXPECT_NE(path.extension(), ".$$$") << "a replacement left behind: " << entry;
        ++lotFiles;
    }
    // Every lot saved its own file under tmp, beside tmp/lastfile; only lot
    // numbers that DOS takes for one name share one: those that differ in
    // case or in blanks before or after the text. The blank lot's file is
    // no typed lot's, "lastfile" included. The form takes no bar or semicolon.
    std::set<std::string> dosNames;
    for (const Typed& typed : texts) {
        std::string lot;
        for (char c : typed.lot)
            if (c != '|' && c != ';') lot += c;
        std::size_t first = lot.find_first_not_of(' ');
        std::string name = first == std::string::npos
                               ? "(blank)"
                               : lot.substr(first, lot.find_last_not_of(' ') + 1 - first);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        dosNames.insert(name);
    }
    EXPECT_EQ(lotFiles, dosNames.size() + 1);
    EXPECT_TRUE(fs::is_regular_file(station / "tmp" / "lastfile"));
    auto lines = [](const std::string& bytes) {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++count;
        return count;
    };
    EXPECT_EQ(lines(robust::FileBytes(station / "summary" / "sum1290.txt")), texts.size() + 3);
    // Two board records a lot, after the header.
    EXPECT_EQ(lines(robust::FileBytes(station / "records" / "rec1290.csv")), 2 * texts.size() + 1);
}

}  // namespace
