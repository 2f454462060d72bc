// The lot record and the one-line lot state files under .\tmp\.
#pragma once

#include <cstdint>

#include "shared/login.h"   // LoginHeader

constexpr int kTestItems = 10;
constexpr int kLotCounts = 13;   // tested, passed, failed and the ten item counts

struct LotRecord {
    std::int16_t tested;
    std::int16_t passed;
    std::int16_t failed;
    std::int16_t itemFailCount[kTestItems];
    char loginTime[17];   // from the lot's file, or "Not Known"
};

extern LotRecord gLotRecord;

// .\tmp\ + the lot's file stem + .bak (lastfile for the blank lot): one
// file a lot, by the rule every reader of the station's files shares.
constexpr int kLotPathBytes = 64;
void LotFileName(const char* lotNumber, char path[kLotPathBytes]);

// False, after its notice, when the line is not on the disk: the file then
// stays as it was.
bool WriteLotFile(const char* path, const LoginHeader& header);
void ReadLotFile(const char* path, int count);
// The login that wrote the file's line (lot number, login date and time,
// operator ID), as the line holds it; false when it holds no line the
// writer lays out. The record is not touched.
bool ReadLotHeader(const char* path, LoginHeader* header);
