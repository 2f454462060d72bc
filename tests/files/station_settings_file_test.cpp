// station.cfg as the station reads it at start: whether each board's serial
// number is asked for. Off unless the file says on, and never a word of it.
#include "files/station_settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/virtual_pc.h"
#include "testrun/station_setup.h"

namespace {

using testrun::WriteBytes;

struct SettingCase {
    const char* name;
    std::string file;  // station.cfg's bytes; "-" for none, "/" for a folder of its name
    int on;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name;
}

class Setting : public testing::TestWithParam<SettingCase> {};

TEST_P(Setting, IsOnOnlyWhenTheFileSaysSo) {
    const SettingCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.file == "/")
        std::filesystem::create_directory("station.cfg");
    else if (c.file != "-")
        WriteBytes("station.cfg", c.file);
    gwSerialNumbers = 1 - c.on;
    EXPECT_EQ(pc.Run([] { ReadStationSettings(); }), vpc::VirtualPc::kReturned);
    EXPECT_EQ(gwSerialNumbers, c.on);
    EXPECT_EQ(pc.Console(), "") << "no word of it";
}

INSTANTIATE_TEST_SUITE_P(
    StationCfg, Setting,
    testing::Values(SettingCase{"Missing", "-", 0}, SettingCase{"AFolder", "/", 0},
                    SettingCase{"Empty", "", 0},
                    SettingCase{"AsWritten", "; settings\r\nserial = on\r\n", 1},
                    SettingCase{"Off", "serial = off\r\n", 0},
                    SettingCase{"CaseAndBlanks", "  SERIAL\t=  Yes \n", 1},
                    SettingCase{"One", "serial=1", 1},
                    SettingCase{"NoSwitch", "serial = maybe\r\n", 0},
                    SettingCase{"AComment", "; serial = on\r\n", 0},
                    SettingCase{"TheLastLineCounts", "serial = on\r\nserial = off\r\n", 0},
                    SettingCase{"OtherNamesAreLeftAlone", "colour = red\r\nserial = on\r\n", 1},
                    SettingCase{"Damaged", std::string("\x00\xff serial \x1a = on", 16), 0},
                    SettingCase{"TooLong", std::string(5000, ';') + "\r\nserial = on\r\n", 0}),
    [](const testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

}  // namespace
