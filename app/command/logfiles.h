#pragma once
// The log files of the output: a stack of at most 8 open files, the newest of which
// receives every complete output line (tabs expanded to 8 columns, at most 4096
// characters, then a line feed), and the names of the files logged off in this run,
// newest last. A file logged off earlier is appended to when it is logged on again.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::command {

inline constexpr std::size_t kMaxLogFiles = 8;
inline constexpr std::size_t kMaxOutputLine = 4096;

class LogFiles {
public:
    // Opens a log file; `name` empty chooses one (the newest logged-off file that is not
    // open, else MMDDHHMM.log of the local time); a name whose last component has no '.'
    // gets ".log". 0 on success, else the error number with its record: 5904 (9th file),
    // 5906 (already logged to, record 0 text: the name), 5903 (cannot open, record 0
    // text: the name).
    int32_t LogOn(std::string_view name);
    // Closes the newest file and remembers its name. 0 or 5905 when none is open.
    int32_t LogOff();
    // Closes every file (the names are remembered as logged off).
    void closeAll();

    // The output stream: completes lines across calls and writes each complete line to
    // the newest file. An unfinished line is held (and never logged) until it ends.
    void write(std::string_view text);

    std::size_t openCount() const { return m_open.size(); }
    // Full path of the newest open file; empty when none is open.
    std::string newestName() const;
    const std::vector<std::string>& loggedOff() const { return m_loggedOff; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct OpenLog {
        std::string path;  // absolute
        std::unique_ptr<std::FILE, FileCloser> file;
    };
    void writeLine(std::string_view line);

    std::vector<OpenLog> m_open;
    std::vector<std::string> m_loggedOff;
    std::string m_pendingLine;
};

}  // namespace korvo::command
