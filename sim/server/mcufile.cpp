#include "mcufile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <korvo/platform/system.h>

#include "hex.h"

namespace korvo::sim {

namespace fs = std::filesystem;

std::string findMcuFile(const std::string& mcuName) {
    if (mcuName.empty() || mcuName.find('/') != std::string::npos) return {};
    const std::string file = mcuName + ".DAT";
    std::vector<fs::path> candidates{fs::path(file)};
    if (const char* dir = std::getenv("Q90DAT"); dir && *dir) candidates.push_back(fs::path(dir) / file);
    for (const std::string& dir : platform::dataDirectories()) candidates.push_back(fs::path(dir) / file);
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    return {};
}

namespace {

// The first hex number after the line's label (the label ends at white space).
std::optional<uint32_t> labelledNumber(const std::string& line) {
    std::size_t i = line.find_first_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    i = line.find_first_not_of(" \t", i);
    if (i == std::string::npos) return std::nullopt;
    uint32_t v = 0;
    std::size_t n = 0;
    for (; i < line.size() && hexValue(line[i]) >= 0; ++i, ++n) v = (v << 4 | static_cast<uint32_t>(hexValue(line[i]))) & 0xFFFF;
    if (n == 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<McuGeometry> readMcuGeometry(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 400 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 254) line.resize(254);
        lines.push_back(line);
    }
    auto fail = [&](const std::string& what) -> std::optional<McuGeometry> {
        if (error) *error = path + ": " + what;
        return std::nullopt;
    };
    if (lines.size() < 18 || lines[0].empty() || lines[0][0] != 'D')
        return fail("not an MCU information file");
    std::array<uint32_t, 8> v{};  // lines 2..9
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto n = labelledNumber(lines[i + 1]);
        if (!n) return fail("line " + std::to_string(i + 2) + " has no number");
        v[i] = *n;
    }
    McuGeometry g;
    g.name = fs::path(path).stem().string();
    g.romLast = static_cast<uint16_t>(std::min<uint32_t>(v[0], 0x7FFF));
    g.regXMax = static_cast<uint8_t>(v[1] & 0xF);
    g.regYMax = static_cast<uint8_t>(v[2] & 0xF);
    g.regZMax = static_cast<uint8_t>(v[3] & 0xF);
    g.ramXMax = static_cast<uint8_t>(v[5] & 0xF);
    g.ramYMax = static_cast<uint8_t>(v[6] & 0xF);
    g.ramZMax = static_cast<uint8_t>(v[7] & 0xF);
    std::size_t i = 17;  // register lines start at line 18
    for (; i < lines.size() && (lines[i].empty() || lines[i][0] != '*'); ++i) {
        if (g.extraRegisters.size() >= 32) break;
        const std::string& l = lines[i];
        std::array<std::string, 4> f;
        std::size_t start = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t dash = k < 3 ? l.find('-', start) : l.size();
            if (dash == std::string::npos) return fail("bad register line " + std::to_string(i + 1));
            f[k] = l.substr(start, dash - start);
            start = dash + 1;
        }
        auto num = [](const std::string& s) {
            uint32_t x = 0;
            for (char c : s) {
                if (hexValue(c) < 0) break;
                x = (x << 4 | static_cast<uint32_t>(hexValue(c))) & 0xFFFF;
            }
            return x;
        };
        g.extraRegisters.push_back(ExtraRegister{f[0], static_cast<int>((num(f[3]) + 16) & 0xFF),
                                                 static_cast<uint16_t>(num(f[1])),
                                                 static_cast<uint8_t>(num(f[2]))});
    }
    // The has-Z flag: the instruction table holds "LZ".
    for (++i; i < lines.size() && (lines[i].empty() || lines[i][0] != '*'); ++i) {
        const std::string mnemonic = lines[i].substr(0, lines[i].find_first_of(" \t"));
        if (mnemonic.size() == 2 && (mnemonic[0] | 0x20) == 'l' && (mnemonic[1] | 0x20) == 'z')
            g.hasZ = true;
    }
    return g;
}

}  // namespace korvo::sim
