/*
 * Keeps the output log files. LogOn resolves a name to a normalised absolute path and pushes the
 * open file onto a stack, and LogOff pops the newest one and records its path. write splits the
 * output stream into lines for writeLine, which appends each line only to the newest file. The
 * open stack and the logged-off list together let a later LogOn reuse a name and append to it
 * instead of truncating.
 */
#include "command/logfiles.h"

#include "command/errorstate.h"

#include <korvo/platform/text.h>
#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace korvo::command {
namespace {

// Tab stops fall every 8 columns.
constexpr std::size_t kTabWidth = 8;

std::string fullPath(const std::string& name) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
    // Falls back to the name as typed when the path cannot be made absolute; normalising makes
    // "a/./x.log" and "a/x.log" compare equal in the open and reopen checks.
    return ec ? name : absolute.lexically_normal().string();
}

int32_t failText(int32_t code, std::string_view text) {
    setErrorText(code, text);
    return code;
}

// MMDDHHMM.log of the present local time.
std::string timeName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> name{};
    // For example, 5 March at 14:07 gives "03051407.log"; tm_mon counts from 0, hence the +1.
    std::snprintf(name.data(), name.size(), "%02d%02d%02d%02d.log", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return name.data();
}

}  // namespace

int32_t LogFiles::LogOn(std::string_view name) {
    if (m_open.size() >= kMaxLogFiles) {
        xdb_err = CMD_ERR_LOG_TOO_MANY;
        return CMD_ERR_LOG_TOO_MANY;
    }
    auto isOpen = [this](std::string_view path) {
        return std::any_of(m_open.begin(), m_open.end(), [path](const OpenLog& log) {
            return text::equalNoCase(log.path, path);
        });
    };

    std::string chosen;
    if (name.empty()) {
        // Walks newest first, so the most recently logged-off file that is not open again is
        // chosen.
        for (auto it = m_loggedOff.rbegin(); it != m_loggedOff.rend(); ++it) {
            if (!isOpen(*it)) {
                chosen = *it;
                break;
            }
        }
        if (chosen.empty()) chosen = timeName();
    } else {
        chosen = std::string(name);
        const auto slash = chosen.find_last_of("/\\");
        const std::string_view last =
            std::string_view(chosen).substr(slash == std::string::npos ? 0 : slash + 1);
        // Only the last component is checked: "dir.v/run" becomes "dir.v/run.log", while "run.txt"
        // stays as it is.
        if (last.find('.') == std::string_view::npos) chosen += ".log";
    }
    // Backslashes become slashes before the path is resolved, so both separators name the same
    // file.
    std::replace(chosen.begin(), chosen.end(), '\\', '/');

    const std::string path = fullPath(chosen);
    if (isOpen(path)) return failText(CMD_ERR_LOG_ALREADY, chosen);
    const bool reopen =
        std::any_of(m_loggedOff.begin(), m_loggedOff.end(),
                    [&path](const std::string& old) { return text::equalNoCase(old, path); });
    // A file logged off earlier in this run is appended to; any other file is truncated.
    std::FILE* file = std::fopen(path.c_str(), reopen ? "a" : "w");
    if (file == nullptr) return failText(CMD_ERR_LOG_OPEN, chosen);
    m_open.push_back({path, std::unique_ptr<std::FILE, FileCloser>(file)});
    return 0;
}

int32_t LogFiles::LogOff() {
    if (m_open.empty()) {
        xdb_err = CMD_ERR_LOG_NONE;
        return CMD_ERR_LOG_NONE;
    }
    m_loggedOff.push_back(m_open.back().path);
    m_open.pop_back();
    return 0;
}

void LogFiles::closeAll() {
    while (!m_open.empty()) LogOff();
}

std::string LogFiles::newestName() const {
    return m_open.empty() ? std::string() : m_open.back().path;
}

void LogFiles::write(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            // Text past 4096 characters of a line is dropped, but the line feed still ends the
            // line.
            if (m_pendingLine.size() < kMaxOutputLine) {
                m_pendingLine.append(text.substr(0, kMaxOutputLine - m_pendingLine.size()));
            }
            return;
        }
        if (m_pendingLine.size() < kMaxOutputLine) {
            m_pendingLine.append(
                text.substr(0, std::min(end, kMaxOutputLine - m_pendingLine.size())));
        }
        writeLine(m_pendingLine);
        m_pendingLine.clear();
        text.remove_prefix(end + 1);
    }
}

void LogFiles::writeLine(std::string_view line) {
    if (m_open.empty()) return;
    // The line as the output view holds it: tabs expanded to the next multiple of 8
    // columns, at most 4096 characters.
    std::string expanded;
    for (char c : line) {
        if (expanded.size() >= kMaxOutputLine) break;
        if (c == '\t') {
            // For example, "ab\tc" becomes "ab", six spaces, then "c"; a tab near the limit can
            // pass 4096 characters, which the resize below cuts back.
            expanded.append(kTabWidth - expanded.size() % kTabWidth, ' ');
        } else {
            expanded.push_back(c);
        }
    }
    if (expanded.size() > kMaxOutputLine) expanded.resize(kMaxOutputLine);
    expanded.push_back('\n');
    std::FILE* file = m_open.back().file.get();
    std::fwrite(expanded.data(), 1, expanded.size(), file);
    // Flushed per line so each line reaches the file as soon as it is written.
    std::fflush(file);
}

}  // namespace korvo::command
