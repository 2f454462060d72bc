// DOS files against what others leave in the station's folders: links and
// stale files at the names a save writes beside its target, and pipes,
// devices and directories where a file is read or appended to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/non_regular_file.h"
#include "support/virtual_pc.h"
#include "support/watchdog.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// The file the cases save to, read or append to, as a host path. kDosTarget is the same file as a
// station program names it, so the two must be changed together.
const char kTarget[] = "tmp/target.txt";
const char kDosTarget[] = ".\\tmp\\target.txt";
const char kOutside[] = "outside.txt";
const std::string kOutsideBytes = "a file outside the station's folders\n";

using vpc::FileBytes;

void Put(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps CR LF as given, and the unnamed stream closes at the end of the statement,
    // so the bytes are written out before the next call. It writes through a link that stands at
    // path, and a failed open goes unreported.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Entries(const char* dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The names this process writes a save of path beside it under, in the
// order it tries them.
std::string TemporaryName(const std::string& path, int attempt) {
    std::string name = path + "." + std::to_string(getpid());
    // The number starts at 2 on the second try: for process 4711 the names are
    // tmp/target.txt.4711.$$$, then tmp/target.txt.4711-2.$$$, and so on up to -9 for attempt 8.
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return name + ".$$$";
}
// Has to be at least the number of names OpenFile tries; with fewer planted it would find a free
// one and the refusal cases would fail.
constexpr int kTemporaryNames = 9;

// ---- the name a save is written under -------------------------------------------------------

struct Save {
    const char* name;
    const char* mode;
    bool targetExists;   // "a" creates only a new file beside
};
const Save kSaves[] = {{"Replace", "w", true}, {"New", "w", false}, {"NewAppend", "a", false}};
void PrintTo(const Save& save, std::ostream* os) { *os << save.name; }

class SaveName : public testing::TestWithParam<Save> {};

TEST_P(SaveName, IsANewFileOfThisProcessBesideTheTargetGoneAtTheClose) {
    const Save& save = GetParam();
    vpc::VirtualPc pc;
    if (save.targetExists) Put(kTarget, "old");
    pc::DosFile* file = pc::OpenFile(kDosTarget, save.mode);
    ASSERT_NE(file, nullptr);
    const std::string temporary = TemporaryName(kTarget, 0);
    struct stat info {};
    // lstat runs while the save is still open and does not follow links, so a link at this name
    // would fail the check for a regular file below.
    ASSERT_EQ(lstat(temporary.c_str(), &info), 0) << temporary;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_TRUE(pc::WriteText(file, "new"));
    EXPECT_TRUE(pc::CloseFile(file));
    EXPECT_EQ(Entries("tmp"), std::set<std::string>{"target.txt"});
    EXPECT_EQ(FileBytes(kTarget), "new");
}

INSTANTIATE_TEST_SUITE_P(DosFiles, SaveName, testing::ValuesIn(kSaves),
                         [](const testing::TestParamInfo<Save>& info) {
                             return std::string(info.param.name);
                         });

// ---- what someone left at those names ----------------------------------------------------------

enum class Left { kSymlink, kHardLink, kStaleFile };
const char* LeftName(Left left) {
    switch (left) {
        case Left::kSymlink:
            return "Symlink";
        case Left::kHardLink:
            return "HardLink";
        case Left::kStaleFile:
            return "StaleFile";
    }
    return "";
}
void PrintTo(Left left, std::ostream* os) { *os << LeftName(left); }

// A save, what is left at its temporary names, and whether at the first
// name only or at every name it could use.
using LeftCase = std::tuple<Save, Left, bool>;

class LeftAtTemporaryName : public testing::TestWithParam<LeftCase> {
   protected:
    // A failed ASSERT in here returns from Leave alone: the failure is recorded, but the test goes
    // on with the name unplanted.
    void Leave(Left left, const std::string& name) {
        switch (left) {
            case Left::kSymlink:
                // A relative link is resolved from the folder it lies in, so a bare outside.txt
                // would mean tmp/outside.txt; hence the absolute path.
                ASSERT_EQ(symlink(fs::absolute(kOutside).c_str(), name.c_str()), 0) << name;
                break;
            case Left::kHardLink:
                ASSERT_EQ(link(kOutside, name.c_str()), 0) << name;
                break;
            case Left::kStaleFile:
                Put(name, "stale");
                break;
        }
    }
    std::string LeftBytes(Left left) { return left == Left::kStaleFile ? "stale" : kOutsideBytes; }
};

TEST_P(LeftAtTemporaryName, IsNeverWrittenThroughAndTheSaveTakesAFreeName) {
    const auto& [save, left, everyName] = GetParam();
    vpc::Watchdog watchdog(10);
    vpc::VirtualPc pc;
    Put(kOutside, kOutsideBytes);
    if (save.targetExists) Put(kTarget, "old");
    const int planted = everyName ? kTemporaryNames : 1;
    for (int attempt = 0; attempt < planted; ++attempt) Leave(left, TemporaryName(kTarget, attempt));

    pc::DosFile* file = pc::OpenFile(kDosTarget, save.mode);
    if (everyName) {
        // No name of its own is free: the save is refused as one that
        // cannot be opened, and the target stays as it was.
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(FileBytes(kTarget), save.targetExists ? "old" : "");
        // Existence is checked apart from the bytes, so that a refused New or NewAppend that left
        // an empty target behind would be noticed.
        EXPECT_EQ(fs::exists(kTarget), save.targetExists);
    } else {
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(pc::WriteText(file, "new"));
        EXPECT_TRUE(pc::CloseFile(file));
        EXPECT_EQ(FileBytes(kTarget), "new");
        // symlink_status does not follow links: a planted link moved into the target's place would
        // show here even if its bytes read as expected.
        EXPECT_EQ(fs::symlink_status(kTarget).type(), fs::file_type::regular);
        EXPECT_EQ(fs::hard_link_count(kTarget), 1u);
    }
    EXPECT_EQ(FileBytes(kOutside), kOutsideBytes);
    // Each planted hard link adds one to the outside file's count: 2 with the first name taken, 10
    // with all nine. A lower count would mean that the save removed a leftover.
    EXPECT_EQ(fs::hard_link_count(kOutside), left == Left::kHardLink ? 1u + planted : 1u);
    for (int attempt = 0; attempt < planted; ++attempt)
        EXPECT_EQ(FileBytes(TemporaryName(kTarget, attempt)), LeftBytes(left)) << attempt;
    // Nothing more may stay in tmp: a Replace with the first name taken leaves 1 + 1 = 2 entries,
    // a New with every name taken 9 + 0 = 9.
    EXPECT_EQ(Entries("tmp").size(), std::size_t(planted) + (fs::exists(kTarget) ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(DosFiles, LeftAtTemporaryName,
                         testing::Combine(testing::ValuesIn(kSaves),
                                          testing::Values(Left::kSymlink, Left::kHardLink,
                                                          Left::kStaleFile),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<LeftCase>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    LeftName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "AtEveryName" : "AtTheFirstName");
                         });

// ---- what is no regular file ---------------------------------------------------------------------

using vpc::NonRegularFile;

class NoRegularFile : public testing::TestWithParam<std::tuple<NonRegularFile, std::string>> {};

TEST_P(NoRegularFile, CannotBeOpenedToReadOrAppendAndNothingWaits) {
    const auto& [special, mode] = GetParam();
    // A blocking open of a pipe waits until the other end is opened, so the watchdog is set up
    // before anything that could wait.
    vpc::Watchdog watchdog(10);
    vpc::VirtualPc pc;
    ASSERT_TRUE(vpc::MakeNonRegularFile(special, kTarget));
    const fs::file_type before = fs::symlink_status(kTarget).type();
    EXPECT_EQ(pc::OpenFile(kDosTarget, mode.c_str()), nullptr);
    EXPECT_EQ(fs::symlink_status(kTarget).type(), before);
}

INSTANTIATE_TEST_SUITE_P(DosFiles, NoRegularFile,
                         testing::Combine(testing::Values(NonRegularFile::kNamedPipe,
                                                          NonRegularFile::kDevice,
                                                          NonRegularFile::kDirectory),
                                          testing::Values("r", "rb", "a")),
                         [](const testing::TestParamInfo<NoRegularFile::ParamType>& info) {
                             const std::string& mode = std::get<1>(info.param);
                             std::string how = mode[0] == 'a' ? "Append" : "Read";
                             // r and rb both start as Read; without this addition their names
                             // would be equal, and GoogleTest rejects duplicate names.
                             if (mode == "rb") how += "Binary";
                             return how + vpc::NonRegularFileName(std::get<0>(info.param));
                         });

// A pipe that someone reads opens at once; it is still no file.
TEST(DosFiles, ANamedPipeWithAReaderIsNeitherReadNorWrittenTo) {
    vpc::Watchdog watchdog(10);
    vpc::VirtualPc pc;
    ASSERT_TRUE(vpc::MakeNonRegularFile(NonRegularFile::kNamedPipe, kTarget));
    // Without O_NONBLOCK this open would wait for a writer. With the reader in place, even an open
    // that does not wait can succeed for append, so the refusal has to come from the kind of file.
    int reader = open(kTarget, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* mode : {"r", "a"}) EXPECT_EQ(pc::OpenFile(kDosTarget, mode), nullptr) << mode;
    char byte;
    // Zero is the end of file of a pipe that is empty and has no writer. A byte written would give
    // 1, and a write end left open would give -1, so both are ruled out.
    EXPECT_EQ(read(reader, &byte, 1), 0) << "the pipe was written to";
    close(reader);
}

// A replacement puts a regular file in the place of a pipe or a device's
// link, and leaves a directory where it is.
TEST(DosFiles, AReplacementTakesThePlaceOfAPipeOrDeviceLinkButNotOfADirectory) {
    for (NonRegularFile special :
         {NonRegularFile::kNamedPipe, NonRegularFile::kDevice, NonRegularFile::kDirectory}) {
        vpc::Watchdog watchdog(10);
        vpc::VirtualPc pc;
        const char* name = vpc::NonRegularFileName(special);
        ASSERT_TRUE(vpc::MakeNonRegularFile(special, kTarget)) << name;
        pc::DosFile* file = pc::OpenFile(kDosTarget, "w");
        // The open succeeds even when the target is a directory; the refusal comes at the close,
        // so a caller has to check what CloseFile returns.
        ASSERT_NE(file, nullptr) << name;
        EXPECT_TRUE(pc::WriteText(file, "new"));
        const bool directory = special == NonRegularFile::kDirectory;
        EXPECT_EQ(pc::CloseFile(file), !directory) << name;
        EXPECT_EQ(fs::symlink_status(kTarget).type(),
                  directory ? fs::file_type::directory : fs::file_type::regular);
        if (!directory) {
            EXPECT_EQ(FileBytes(kTarget), "new");
        }
        // Holds after the failed close too: no temporary file may stay beside the directory.
        EXPECT_EQ(Entries("tmp"), std::set<std::string>{"target.txt"}) << name;
    }
}

// ---- names found whatever their case ------------------------------------------------------------

// Folders as files: a folder of the name in any case is the folder, and an
// entry of its name that is no folder does not hide it.
TEST(DosFiles, FoldersAndFilesAreFoundWhateverTheirCase) {
    vpc::VirtualPc pc;
    // fs::remove takes away only empty folders and throws for a full one, so this has to come
    // before files are put in.
    for (const char* folder : {"config", "tmp", "summary"}) fs::remove(folder);
    fs::create_directory("CONFIG");
    fs::create_directory("TMP");
    fs::create_directory("Summary");
    // Needs a host file system that tells tmp from TMP. The exact spelling belongs to a file here,
    // so a lookup that settled for it would miss the folder.
    Put("tmp", "a file named as the folder");
    Put("CONFIG/PRODUCT.MEN", "fields");
    Put("TMP/L0042.BAK", "old counts");
    Put("Summary/sum1290.txt", "line 1\r\n");

    pc::DosFile* file = pc::OpenFile(".\\config\\product.men", "r");
    ASSERT_NE(file, nullptr);
    std::string read;
    for (int c; (c = pc::ReadByte(file)) >= 0;) read += char(c);
    pc::CloseFile(file);
    EXPECT_EQ(read, "fields");

    file = pc::OpenFile(".\\tmp\\L0042.bak", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(pc::WriteText(file, "new counts"));
    EXPECT_TRUE(pc::CloseFile(file));
    file = pc::OpenFile(".\\summary\\SUM1290.TXT", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(pc::WriteText(file, "line 2\n"));
    EXPECT_TRUE(pc::CloseFile(file));

    EXPECT_EQ(FileBytes("TMP/L0042.BAK"), "new counts");
    EXPECT_EQ(FileBytes("Summary/sum1290.txt"), "line 1\r\nline 2\r\n");
    EXPECT_EQ(FileBytes("tmp"), "a file named as the folder");
    EXPECT_EQ(Entries("."), (std::set<std::string>{"CONFIG", "TMP", "Summary", "tmp", "records"}));
    EXPECT_EQ(pc::Machine::HostFolderPath("tmp"), "TMP");
}

// ---- a killed run's temporary files ---------------------------------------------------------------

TEST(DosFiles, TheTemporaryFilesOfAKilledRunAreRemovedAndNothingElse) {
    vpc::VirtualPc pc;
    Put(kOutside, kOutsideBytes);
    Put("tmp/L0042.bak", "the lot");
    // The mark counts only at the end of the name, so this lot file has to survive.
    Put("tmp/x.$$$.bak", "the lot x.$$$");
    Put("tmp/L0042.bak.4711.$$$", "cut short");
    Put("tmp/lastfile.4711-3.$$$", "cut short");
    Put("tmp/lastfile.$$$", "cut short by an older station");
    // Removing this entry must take the link and not the file it leads to.
    fs::create_symlink(fs::absolute(kOutside), "tmp/L0043.bak.12.$$$");
    fs::create_hard_link(kOutside, "tmp/L0044.bak.13.$$$");
    // Leads nowhere: a check that follows links would report no file here and leave the entry
    // behind.
    fs::create_symlink("/nowhere", "tmp/L0045.bak.14.$$$");
    fs::create_directories("tmp/kept.$$$/inside");
    pc::Machine::RemoveTemporaryFiles("tmp");
    EXPECT_EQ(Entries("tmp"), (std::set<std::string>{"L0042.bak", "x.$$$.bak", "kept.$$$"}));
    EXPECT_TRUE(fs::is_directory("tmp/kept.$$$/inside"));
    EXPECT_EQ(FileBytes("tmp/L0042.bak"), "the lot");
    EXPECT_EQ(FileBytes(kOutside), kOutsideBytes);
    // Back from 2 to 1: the hard link is gone, and the bytes checked above show that the file was
    // not emptied on the way.
    EXPECT_EQ(fs::hard_link_count(kOutside), 1u);
}

// ---- what reaches the disk, and in which order -----------------------------------------------

// Each way of writing a file, as the steps that change the disk: the data
// flushed before the name that makes it the file's, and a new name's folder
// flushed after it. A file appended to in place needs no new name.
struct Steps {
    const char* name;
    const char* mode;
    bool targetExists;
    std::vector<std::string> steps;  // with "T" for the file's temporary name
};
const Steps kStepCases[] = {
    {"Replace", "w", true,
     {"create tmp/target.txt", "write T", "fsync T", "close T", "rename tmp/target.txt",
      "fsync dir tmp"}},
    {"NewAppend", "a", false,
     {"create tmp/target.txt", "write T", "fsync T", "close T", "rename tmp/target.txt",
      "fsync dir tmp"}},
    {"Append", "a", true,
     {"create tmp/target.txt", "write tmp/target.txt", "fsync tmp/target.txt",
      "close tmp/target.txt"}},
};
void PrintTo(const Steps& c, std::ostream* os) { *os << c.name; }

class FileSteps : public testing::TestWithParam<Steps> {};

TEST_P(FileSteps, FlushTheDataBeforeTheNameAndTheFolderAfterIt) {
    const Steps& c = GetParam();
    vpc::VirtualPc pc;
    if (c.targetExists) Put(kTarget, "old\r\n");
    pc::DosFile* file = pc::OpenFile(kDosTarget, c.mode);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(pc::WriteText(file, "new\n"));
    ASSERT_TRUE(pc::CloseFile(file));
    std::vector<std::string> expected;
    for (std::string step : c.steps) {
        if (step.size() > 2 && step.compare(step.size() - 2, 2, " T") == 0)
            step = step.substr(0, step.size() - 1) + TemporaryName(kTarget, 0);
        expected.push_back(step);
    }
    EXPECT_EQ(pc.FileSteps(), expected);
    EXPECT_EQ(FileBytes(kTarget), c.targetExists && c.mode[0] == 'a' ? "old\r\nnew\r\n" : "new\r\n");
}

INSTANTIATE_TEST_SUITE_P(Dos, FileSteps, testing::ValuesIn(kStepCases),
                         [](const testing::TestParamInfo<Steps>& info) { return info.param.name; });

// The system's reason of what failed, as the station shows it.
TEST(FileError, TellsTheSystemsReason) {
    vpc::VirtualPc pc;
    fs::create_directory("tmp/folder");
    EXPECT_EQ(pc::OpenFile(".\\tmp\\folder", "a"), nullptr);
    EXPECT_STREQ(pc::FileError(), "Is a directory");
    pc::DosFile* file = pc::OpenFile(".\\tmp\\folder", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(pc::CloseFile(file));  // no file can be renamed over a folder
    EXPECT_STREQ(pc::FileError(), "Is a directory");
    pc.FillDiskAfter(2);
    file = pc::OpenFile(kDosTarget, "w");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(pc::WriteText(file, "new\n"));
    EXPECT_FALSE(pc::CloseFile(file));
    EXPECT_STREQ(pc::FileError(), "No space left on device");
    EXPECT_FALSE(fs::exists(kTarget));
}

}  // namespace
