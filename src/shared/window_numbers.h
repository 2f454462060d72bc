// The station's windows, as start-up defines them.
#pragma once

constexpr int kMenuWindow = 0;
constexpr int kLoginWindow = 1;
constexpr int kStatisticsWindow = 2;
constexpr int kMessageBox = 3;
