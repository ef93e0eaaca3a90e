// The dialogs' rules without a toolkit: the Init dialog's settings and serial list, the
// download extensions and the Upload dialog's checks.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/model/initsettings.h"
#include "dialogs/model/transfer.h"
#include "sandbox.h"

namespace {

using namespace korvo::dialogs;
using korvo::platform::ProfileFile;

// Reads in binary so the bytes are checked exactly as written, with no newline translation.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is removed first, so the read finds no file and must return a value equal to a
// default-built InitSettings.
TEST(InitSettingsTest, DefaultsWithoutAFileAndARoundTripInTheDialogsOrder) {
    const std::string path = korvo::test::enterSandbox() + "/init.ini";
    std::filesystem::remove(path);
    ProfileFile file(path);
    const InitSettings defaults = readInitSettings(file);
    EXPECT_EQ(defaults, InitSettings{});
    EXPECT_EQ(defaults.font, "FixedSys,-14,400,0,11");
    EXPECT_TRUE(defaults.resume);

    InitSettings v;
    v.scriptFile = "start.scr";
    v.tab = 4;
    v.hide = true;
    v.autoLoad = true;
    ASSERT_TRUE(writeInitSettings(file, v));
    EXPECT_EQ(readInitSettings(file), v);
    // An empty serial number is written as an empty value, so the link chooses.
    EXPECT_NE(readAll(path).find("SERIALNO="), std::string::npos);
    std::filesystem::remove(path);
}

// Both ends, 1 and 32, are accepted with 0. Zero, 33 and negative widths all give 153.
TEST(InitSettingsTest, TabWidthOutsideOneToThirtyTwoIsError153) {
    for (const auto& [tab, error] : std::vector<std::pair<int, int>>{{0, 153}, {1, 0}, {32, 0},
                                                                     {33, 153}, {-8, 153}}) {
        InitSettings v;
        v.tab = tab;
        EXPECT_EQ(checkInitSettings(v), error) << tab;
    }
}

// Results keep the order of the paths, are lowercased ("SIM0002" becomes "sim0002"), and the path
// that is not a device is dropped. preselectedSerial gives the index of a match and 0 when a
// non-empty wanted serial is missing from a non-empty list. It gives -1 when the wanted serial is
// empty or the list is empty.
TEST(InitSettingsTest, SerialNumbersInEnumerationOrderAndThePreselection) {
    const std::vector<std::string> paths = {
        "/run/usb/usb#vid_0a9e&pid_0090#SIM0002#{f916d970-5402-4dca-a735-e44486b19391}",
        "/run/usb/usb#vid_0a9e&pid_0090#ICE0001#{f916d970-5402-4dca-a735-e44486b19391}",
        "/run/usb/notadevice"};
    const std::vector<std::string> serials = serialNumbers(paths);
    EXPECT_EQ(serials, (std::vector<std::string>{"sim0002", "ice0001"}));
    EXPECT_EQ(preselectedSerial(serials, "ice0001"), 1);
    EXPECT_EQ(preselectedSerial(serials, "other"), 0);
    EXPECT_EQ(preselectedSerial(serials, ""), -1);
    EXPECT_EQ(preselectedSerial({}, "ice0001"), -1);
}

// size comes from the last field (12), not from the -16 in the second field. Formatting gives back
// the exact input string. An empty setting yields the default font string.
TEST(InitSettingsTest, FontSettingKeepsFaceAndNumbers) {
    const FontSetting f = parseFontSetting("DejaVu Sans Mono,-16,700,1,12");
    EXPECT_EQ(f.face, "DejaVu Sans Mono");
    EXPECT_EQ(f.size, 12);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(formatFontSetting(f), "DejaVu Sans Mono,-16,700,1,12");
    EXPECT_EQ(formatFontSetting(parseFontSetting("")), "FixedSys,-14,400,0,11");
}

// value_or(0) turns a refused path into 0 so it can be compared with the table. Only the extension
// of the last path component counts: "dir.hex/prog" has none and is refused.
TEST(TransferTest, DownloadModesByExtensionWithoutRegardToCase) {
    struct Case {
        DownloadKind kind;
        const char* path;
        int mode;  // 0: refused
    };
    const Case cases[] = {
        {DownloadKind::LoadModule, "/p/prog.HEX", 4},  {DownloadKind::LoadModule, "prog.txt", 0},
        {DownloadKind::LoadModule, "prog.hel", 0},     {DownloadKind::MemoryImage, "prog.hex", 6},
        {DownloadKind::MemoryImage, "prog.hel", 11},   {DownloadKind::MemoryImage, "prog.Heu", 12},
        {DownloadKind::Symbol, "prog.sym", 5},         {DownloadKind::Symbol, "prog.hex", 0},
        {DownloadKind::LoadModule, "dir.hex/prog", 0},
    };
    for (const Case& c : cases) {
        const auto mode = downloadMode(c.kind, c.path);
        EXPECT_EQ(mode.value_or(0), c.mode) << c.path;
    }
}

// A trailing run of spaces is trimmed, and ".hex" is added only when the last component has no
// extension ("a.b/rom"). An existing ".HEX" keeps its case, while any other extension or a blank
// name is refused. romRangeValid takes start, end and the ROM's last address. It needs start <=
// end <= last, so 0..0 is valid and 0x10..0x0F is not.
TEST(TransferTest, UploadFileNamesAndRanges) {
    EXPECT_EQ(uploadFileName("rom").value_or(""), "rom.hex");
    EXPECT_EQ(uploadFileName("out/rom.HEX  ").value_or(""), "out/rom.HEX");
    EXPECT_EQ(uploadFileName("a.b/rom").value_or(""), "a.b/rom.hex");
    EXPECT_FALSE(uploadFileName("rom.bin").has_value());
    EXPECT_FALSE(uploadFileName("   ").has_value());
    EXPECT_TRUE(romRangeValid(0, 0, 0x7FF));
    EXPECT_TRUE(romRangeValid(0, 0x7FF, 0x7FF));
    EXPECT_FALSE(romRangeValid(0, 0x800, 0x7FF));
    EXPECT_FALSE(romRangeValid(0x10, 0x0F, 0x7FF));
}

// An extension in the name decides the format even against the type: ".XML" with type 0 still
// gives --cobertura, and ".txt" is kept for a trace. Without one, the type picks the extension
// that is added: coverage 0 is .info and 1 is .xml; trace 0 is .vcd and 1 is .csv. The path is
// always quoted, so commas and spaces pass. A quote in the path, a trailing backslash or a name
// ending in '/' is refused.
TEST(TransferTest, ExportCommandLinesFollowTheNameAndTheChosenType) {
    struct Case {
        ExportKind kind;
        const char* path;
        int type;
        const char* line;  // nullptr: refused
    };
    const Case cases[] = {
        {ExportKind::Coverage, "/w/demo.info", 0, "coverageexport \"/w/demo.info\""},
        {ExportKind::Coverage, "/w/demo.XML", 0, "coverageexport --cobertura \"/w/demo.XML\""},
        {ExportKind::Coverage, "/w/a.b/report", 1,
         "coverageexport --cobertura \"/w/a.b/report.xml\""},
        {ExportKind::Coverage, "/w/my, report", 0, "coverageexport \"/w/my, report.info\""},
        {ExportKind::Trace, "/w/run", 1, "traceexport \"/w/run.csv\""},
        {ExportKind::Trace, "/w/run", 0, "traceexport \"/w/run.vcd\""},
        {ExportKind::Trace, "/w/run.txt", 1, "traceexport \"/w/run.txt\""},
        {ExportKind::Trace, "/w/a\"b.vcd", 0, nullptr},
        {ExportKind::Trace, "/w/ab\\", 0, nullptr},
        {ExportKind::Coverage, "/w/", 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> line = exportCommandLine(c.kind, c.path, c.type);
        if (c.line == nullptr) {
            EXPECT_FALSE(line.has_value()) << c.path;
        } else {
            EXPECT_EQ(line.value_or("none"), c.line) << c.path;
        }
    }
}

}  // namespace
