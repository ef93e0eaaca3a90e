/*
 * Decides from file names what the download, upload and export dialogs do: the load mode for a
 * download, the upload name with its default extension, a ROM range check, and the export command
 * line. Extensions are compared in lower case and are taken only from the last path component.
 */
#include "dialogs/model/transfer.h"

#include <algorithm>
#include <cctype>

namespace korvo::dialogs {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extension after the last "." of the last path component ("" when none).
std::string extension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "v1.2/prog" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

}  // namespace

std::optional<int32_t> downloadMode(DownloadKind kind, const std::string& path) {
    // Example: "Prog.HEL" as a Memory Image gives 11, but as a Load Module it gives nullopt.
    const std::string ext = extension(path);
    switch (kind) {
        case DownloadKind::LoadModule:
            if (ext == "hex") return 4;
            break;
        case DownloadKind::MemoryImage:
            if (ext == "hex") return 6;
            if (ext == "hel") return 11;
            if (ext == "heu") return 12;
            break;
        case DownloadKind::Symbol:
            if (ext == "sym") return 5;
            break;
    }
    return std::nullopt;
}

std::optional<std::string> uploadFileName(const std::string& typed) {
    std::string name = typed;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (name.empty()) return std::nullopt;
    const std::size_t slash = name.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos) return name + ".hex";
    if (lower(last.substr(dot)) != ".hex") return std::nullopt;
    return name;
}

bool romRangeValid(uint32_t start, uint32_t end, uint32_t romLast) {
    return start <= romLast && end <= romLast && start <= end;
}

const char* exportExtension(ExportKind kind, int type) {
    if (kind == ExportKind::Coverage) return type == 1 ? ".xml" : ".info";
    return type == 1 ? ".csv" : ".vcd";
}

std::optional<std::string> exportCommandLine(ExportKind kind, const std::string& path, int type) {
    // A trailing backslash would escape the closing quote that the command line adds around the
    // name.
    if (path.empty() || path.find_first_of("\"\n") != std::string::npos || path.back() == '\\')
        return std::nullopt;
    const std::size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    // Here the last component starts after the last "/" only. Example: Coverage, "out", type 1
    // gives coverageexport --cobertura "out.xml", and Trace, "run", type 0 gives traceexport
    // "run.vcd".
    const std::string name =
        last.find('.') == std::string::npos ? path + exportExtension(kind, type) : path;
    if (kind == ExportKind::Trace) return "traceexport \"" + name + "\"";
    const bool xml = extension(name) == "xml";
    return std::string("coverageexport ") + (xml ? "--cobertura " : "") + "\"" + name + "\"";
}

}  // namespace korvo::dialogs
