// traceexport in korvo-cli on a run of the demo program: every CSV row is the bus listing's
// line of its cycle, labels and the interrupt cycles of the timer included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clirun.h"

namespace korvo::test::cli {
namespace {

std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(row);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
}

// The bus listing line of a row of Q90A20's layout ("Address Data  Skip  Int  So  0123"), as
// `tracedata` prints it.
std::string listingLine(const std::vector<std::string>& f) {
    const int cycle = std::stoi(f[0]);
    const std::string label = f[1].empty() ? "" : f[1].substr(0, 12) + ":";
    const auto flag = [](const std::string& s) { return s.empty() ? ' ' : s[0]; };
    char line[128];
    std::snprintf(line, sizeof line, "%c%04d %-12.12s %s    %s   %c     %c    %c   %c%c%c%c",
                  cycle < 0 ? '-' : ' ', cycle < 0 ? -cycle : cycle, label.c_str(), f[2].c_str(),
                  f[3].c_str(), flag(f[4]), flag(f[5]), flag(f[6]), flag(f[7]), flag(f[8]),
                  flag(f[9]), flag(f[10]));
    return line;
}

TEST(CliTraceExportTest, CsvRowsAreTheBusListingLines) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "load demo\nsb on_tick\ngb\nwait\nrx trace.csv\n"
                                        "rd -20000, 0\n";
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(" ns each) written to \"trace.csv\"\n"), std::string::npos) << run.out;

    std::istringstream csv(readFile(work / "trace.csv"));
    std::string row;
    std::getline(csv, row);
    EXPECT_EQ(row, "TCNT,LABEL,Address,Data,Skip,Int,So,0,1,2,3");
    int compared = 0;
    int interrupts = 0;
    int labelled = 0;
    int previous = 0;
    bool first = true;
    while (std::getline(csv, row)) {
        const std::vector<std::string> f = csvFields(row);
        ASSERT_EQ(f.size(), 11u) << row;
        const int cycle = std::stoi(f[0]);
        if (!first) {
            EXPECT_EQ(cycle, previous + 1) << row;
        }
        first = false;
        previous = cycle;
        // Trailing blanks of the listing line are the blank flag columns.
        EXPECT_NE(run.out.find("\n" + listingLine(f) + "\n"), std::string::npos) << row;
        ++compared;
        interrupts += f[5] == "1" ? 1 : 0;
        labelled += f[1].empty() ? 0 : 1;
    }
    EXPECT_EQ(previous, 0);
    EXPECT_GT(compared, 100);
    EXPECT_GT(interrupts, 0);
    EXPECT_GT(labelled, 0);
}

}  // namespace
}  // namespace korvo::test::cli
