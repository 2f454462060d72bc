// The station directory (the current directory) as the host prepares it at
// start, before the station runs: held for this one station, its folders
// made, and what a killed run left behind cleared away.
#pragma once

#include <string>

namespace host {

// The folders every station directory has, made at start when no folder of
// the name is there in any case (the station itself never makes a directory).
inline constexpr const char* kStationFolders[] = {"config", "tmp", "summary", "records"};

// The file whose lock names the station that holds the directory.
inline constexpr char kLockFile[] = "station.lck";

// Holds the current directory for this process until it ends, however it
// ends (the kernel drops the locks with the process): a lock on the
// directory itself, and one on station.lck for the next station to learn
// who holds it. False with the reason when another station holds it or it
// cannot be held.
bool HoldStationDirectory(std::string* error);

// Makes the station folders that are missing. False with the reason when
// one cannot be made.
bool MakeStationFolders(std::string* error);

// Removes the temporary files of saves that a killed station cut short.
// Only once the directory is held: no other station writes there then.
void RemoveStaleTemporaryFiles();

}  // namespace host
