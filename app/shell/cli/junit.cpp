/*
 * Builds a JUnit-style XML report as one string. The failure count is tallied from the cases
 * first, then written with the case count and total time on both the testsuites element and the
 * single testsuite. One testcase per result follows, in input order.
 */
#include "junit.h"

#include <cstdio>

#include "command/xmltext.h"

namespace korvo::cli {

using command::xmlText;

namespace {

// Formats to three decimals and clamps negatives to zero: 1.23456 gives "1.235", and -0.5 gives
// "0.000".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
    return text;
}

}  // namespace

std::string junitReport(std::string_view suite, const std::vector<TestCaseResult>& cases,
                        double total) {
    std::size_t failures = 0;
    for (const TestCaseResult& c : cases) failures += c.failed ? 1 : 0;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" time=\"" + seconds(total) + "\">\n";
    xml += "  <testsuite name=\"" + xmlText(suite) + "\" tests=\"" + std::to_string(cases.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
           seconds(total) + "\">\n";
    for (const TestCaseResult& c : cases) {
        xml += "    <testcase name=\"" + xmlText(c.name) + "\" classname=\"" + xmlText(suite) +
               "\" time=\"" + seconds(c.seconds) + "\">\n";
        // Only failed cases get a failure element, while every case gets its escaped output in
        // system-out, even when that output is empty.
        if (c.failed) {
            xml += "      <failure message=\"" + xmlText(c.failure) + "\" type=\"failed line\">" +
                   xmlText(c.details) + "</failure>\n";
        }
        xml += "      <system-out>" + xmlText(c.output) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace korvo::cli
