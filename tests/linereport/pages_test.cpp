// linereport serve's pages of a board and of a lot: /board/SERIAL with the
// serial decoded from the path as sent and matched as the station matches
// serials, /search from the search box, /report with the filters; every text
// from a station or an operator escaped; and the search box in Chromium.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser.h"
#include "commands.h"
#include "live_fixture.h"
#include "record_lines.h"
#include "report.h"

namespace {

using linetest::kHeader;
using linetest::QuickLine;
using linetest::SerialLine;
using linetest::Served;
using linetest::TempFolder;
using linetest::WaitFor;

// A serial and a lot with the characters a path and a page must take care of.
const char kSerial[] = "A/B<i>%";
const char kLot[] = "<L2>";
const char kSerialPath[] = "/board/A%2FB%3Ci%3E%25";

class BoardPages : public testing::Test {
   protected:
    void SetUp() override {
        for (const std::string& dir : {one, two}) std::filesystem::create_directories(dir + "/records");
        linetest::WriteFile(one + "/records/rec1290.csv",
                            kHeader + SerialLine("ST1", "L1", 1, kSerial, 15) +
                                QuickLine("ST1", "a/b<i>%", 30, true));
        linetest::WriteFile(two + "/records/rec1290.csv",
                            kHeader + SerialLine("ST2", kLot, 1, "a/b<I>%", 40) +
                                SerialLine("ST2", kLot, 2, "SN-2", 41));
    }
    TempFolder folder;
    std::string one = folder / "ST1", two = folder / "ST2";
};

struct Asked {
    const char* path;
    int status;
    const char* holds;  // in the body, or where it leads
};

TEST_F(BoardPages, AnswerByTheSerialAndTheLotAsTheStationNamesThem) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    const Asked asked[] = {
        // The serial in any case, with blanks around it: its three attempts.
        {kSerialPath, 200, "Attempts: 2 attempts in 2 lots, at 2 stations, and 1 quick test"},
        {"/board/a%2Fb%3CI%3E%25%20", 200,
         "Serial number: A/B&lt;i&gt;%, a/b&lt;I&gt;%, a/b&lt;i&gt;%"},
        {"/board/SN-2", 200, "&lt;L2&gt;"},
        {"/board/SN-3", 404, "No serial SN-3; serials near it: A/B&lt;i&gt;%, SN-2"},
        // What no serial can be.
        {"/board/", 400, "The path names no serial number"},
        {"/board/%00SN-2", 400, "The path names no serial number"},
        {"/board/SN%0A2", 400, "The path names no serial number"},
        {"/board/SN%2", 400, "The path names no serial number"},
        {"/board/%zz", 400, "The path names no serial number"},
        {"/board/%C3%28", 400, "The path names no serial number"},
        // (the client gives the Location decoded; the browser below sees it as sent)
        {"/search?q=%20a%2Fb%3Ci%3E%25", 303, "/board/a/b<i>%"},
        {"/search?q=%3Cl2%3E", 303, "/report?lot=<l2>"},
        {"/search?q=nothing", 404, "Nothing by the name nothing: no serial nothing; serials near "
                                   "it: A/B&lt;i&gt;%, SN-2; no lot nothing; lots: &lt;L2&gt;, L1."},
        {"/search?q=%20", 400, "Type a serial number or a lot"},
        {"/report?lot=%3Cl2%3E", 200, "Filters: lot &lt;L2&gt;"},
        {"/report?serial=a/b%3Ci%3E%25&operator=ab1", 200,
         "Filters: operator AB1 and serial A/B&lt;i&gt;%"},
        {"/report?lot=L3", 404, "No lot L3; lots: &lt;L2&gt;, L1."},
        {"/report?board=x", 400, "board takes a board number"},
        {"/report?station=st1&lot=%3Cl2%3E", 404, "No record of station ST1 and lot &lt;L2&gt;."},
    };
    for (const Asked& a : asked) {
        httplib::Result answer = served.Client().Get(a.path);
        ASSERT_TRUE(answer) << a.path;
        EXPECT_EQ(answer->status, a.status) << a.path << "\n" << answer->body;
        if (a.status == 303)
            EXPECT_EQ(answer->get_header_value("Location"), a.holds) << a.path;
        else
            EXPECT_NE(answer->body.find(a.holds), std::string::npos) << a.path << "\n" << answer->body;
        // What came from the stations is text, never markup.
        for (const char* markup : {"<i>", "<I>", "<L2>"})
            EXPECT_EQ(answer->body.find(markup), std::string::npos) << a.path << ": " << markup;
    }
    // Every attempt of the serial, the quick test among them, each lot leading to its report.
    std::string page = served.Client().Get(kSerialPath)->body;
    EXPECT_NE(page.find("<a href=\"/report?lot=%3CL2%3E\">&lt;L2&gt;</a>"), std::string::npos) << page;
    EXPECT_NE(page.find("(quick test)"), std::string::npos);
    EXPECT_NE(page.find("IRQ Channel Check: no interrupt from the board (gwIntFlag = 0)"),
              std::string::npos);
    EXPECT_NE(page.find("<form class=\"search\" action=\"/search\""), std::string::npos);
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

// The search box of the live page finds a serial, the board's page the lot.
TEST_F(BoardPages, TheSearchBoxFindsASerialAndALotInChromium) {
    Served served({"--database", folder / "line.db"}, {one, two});
    ASSERT_TRUE(served.Up()) << served.Err();
    ASSERT_TRUE(served.Loaded()) << served.Err();
    linetest::Browser browser(folder / "profile");
    ASSERT_TRUE(browser.Open(served.Url())) << browser.Problem();
    auto search = [&](const std::string& text) {
        return browser.Text("(function () { var f = document.querySelector('form.search');"
                            " if (!f) return ''; f.querySelector('input').value = " +
                            nlohmann::json(text).dump() + "; f.submit(); return 'sent'; })()");
    };
    auto at = [&](const std::string& path) {
        return WaitFor([&] {
            return browser.Text("location.pathname + location.search") == path &&
                   browser.Text("document.readyState") == "complete";
        });
    };
    ASSERT_TRUE(WaitFor([&] { return search(" a/B<I>% ") == "sent"; })) << browser.Problem();
    ASSERT_TRUE(at("/board/a%2FB%3CI%3E%25")) << browser.Text("location.href");
    EXPECT_EQ(browser.Text("document.querySelector('h1').textContent"), "ZQ410 board a/B<I>%");
    EXPECT_EQ(browser.Text("String(document.querySelectorAll('#attempts-table tbody tr').length)"),
              "3");
    // From the board's page, its lot.
    ASSERT_EQ(search("<l2>"), "sent");
    ASSERT_TRUE(at("/report?lot=%3Cl2%3E")) << browser.Text("location.href");
    EXPECT_EQ(browser.Text("Array.from(document.querySelectorAll('p.header')).map(function (p) {"
                           " return p.textContent; })[1]"),
              "Filters: lot <L2>");
    EXPECT_EQ(browser.Text("String(document.querySelectorAll('script').length)"), "0");
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

}  // namespace

namespace {

// A station without the extender card tests its boards with the quick test:
// the live page shows its last one as such, and counts today's apart from
// the lots' boards.
TEST(LiveQuickTests, AreShownAndCountedApart) {
    TempFolder folder;
    std::string dir = folder / "ST3";
    std::filesystem::create_directories(dir + "/records");
    auto today = [](std::string line) {
        return line.replace(line.find("1990-12-03"), 10, linetest::Today());
    };
    linetest::WriteFile(dir + "/records/rec1290.csv",
                        kHeader + today(SerialLine("ST3", "L1", 1, "SN-1", 10)) +
                            today(QuickLine("ST3", "SN-<2>", 20, true)));
    Served served({"--database", folder / "line.db"}, {dir});
    ASSERT_TRUE(served.Up()) << served.Err();
    nlohmann::json live;
    ASSERT_TRUE(WaitFor([&] {
        live = served.Live();
        return live.is_object() && live["stations"][0]["quickTests"] == 1;
    })) << live.dump();
    const nlohmann::json& station = live["stations"][0];
    EXPECT_EQ(station["quickTest"], true);
    EXPECT_EQ(station["serial"], "SN-<2>");
    EXPECT_EQ(station["result"], "quick test: failed");
    EXPECT_EQ(station["tested"], 1);  // the lot's board alone

    linetest::Browser browser(folder / "profile");
    ASSERT_TRUE(browser.Open(served.Url())) << browser.Problem();
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(WaitFor([&] {
        rows = linetest::Split(browser.Text(linetest::kRows));
        return rows.size() == 1 && rows[0].size() > 6 && rows[0][6] == "1 + 1 quick";
    })) << browser.Text(linetest::kRows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "quick test");
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(rows[0][4], "quick test: failed: no interrupt from the board (gwIntFlag = 0)");
    EXPECT_EQ(served.Stop(), 0) << served.Err();
}

}  // namespace
