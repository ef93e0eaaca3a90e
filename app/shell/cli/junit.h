#pragma once
// The JUnit XML report of `korvo-cli --junit`: one test suite, one test case per script.

#include <string>
#include <string_view>
#include <vector>

namespace korvo::cli {

struct TestCaseResult {
    std::string name;    // the script as named on the command line
    double seconds = 0;  // wall time of the case, preparation included
    bool failed = false;
    std::string failure;  // the first failing line ("script:line: text") and its message
    std::string details;  // every failing line with its message
    std::string output;   // everything the case printed
};

// The whole report document.
std::string junitReport(std::string_view suite, const std::vector<TestCaseResult>& cases,
                        double seconds);

}  // namespace korvo::cli
