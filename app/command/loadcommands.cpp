// Program load and save: load (hex images and symbol files), reload (the last load
// again), upload (program memory to an Intel HEX file).
#include <korvo/platform/text.h>
#include <korvoeng/errors.h>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include <korvo/platform/settings.h>

#include "command/document.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/messages.h"
#include "command/session.h"
#include "command/uploadwriter.h"

namespace korvo::command {

namespace {

// Load kinds by file ending.
constexpr int32_t kLoadModuleKind = 4;  // hex image and the symbol file of the same name
constexpr int32_t kSymbolKind = 5;
constexpr int32_t kHexKind = 6;
constexpr int32_t kHelKind = 11;
constexpr int32_t kHeuKind = 12;

constexpr const char* kCckWarningEnglish =
    "The selected CCK instruction in the Init dialog box \n"
    "and CCK instruction of the ROM data are different.\n"
    "When the instruction was executed, target MCU is not under control.\n";
constexpr const char* kCckWarningJapanese =
    "Init ダイアログボックスで選択した CCK 命令と \n"
    "ROM データの CCK 命令が異なっています。\n"
    "その命令を実行すると、ターゲット MCU は制御できなくなります。\n";

using text::endsWithNoCase;

// Loads through the document and says how it went: the CCK warning, else the name of the
// file the engine opened (not the one typed).
bool loadAndReport(CommandSession& session, const std::string& name, int32_t kind) {
    int32_t warning = 0;
    if (session.doc().LoadFile(name.c_str(), kind, &warning) != 1) return false;
    if (warning == 1) {
        session.print("%s", messageLanguage() == Language::Japanese ? kCckWarningJapanese
                                                                    : kCckWarningEnglish);
    } else {
        session.print("\"%s\"  Load OK!\n", session.doc().lastLoadedFile().c_str());
    }
    return true;
}

}  // namespace

bool cmdLoad(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    std::string name = detail::unquote(session.arg(1));
    if (name.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);

    int32_t kind = kLoadModuleKind;
    if (endsWithNoCase(name, ".HEX")) {
        kind = kHexKind;
    } else if (endsWithNoCase(name, ".SYM")) {
        kind = kSymbolKind;
    } else if (endsWithNoCase(name, ".HEL")) {
        kind = kHelKind;
    } else if (endsWithNoCase(name, ".HEU")) {
        kind = kHeuKind;
    } else {
        name += ".HEX";
    }
    return loadAndReport(session, name, kind);
}

// The last downloaded file ("OTHER"/"LOADFILE", "LOADMODE") downloaded again, as the
// start-up's automatic download does; nothing recorded is nothing to do.
bool cmdReload(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    const platform::ProfileFile settings = platform::settings();
    const std::string name = settings.getString("OTHER", "LOADFILE", "");
    if (name.empty()) return true;
    return loadAndReport(session, name, settings.getInt("OTHER", "LOADMODE", 0));
}

bool cmdUpload(CommandSession& session) {
    if (session.argCount() != 4) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t start = 0;
    uint32_t end = 0;
    if (!session.evalProgramAddress(session.arg(1), start)) return false;
    if (!session.evalProgramAddress(session.arg(2), end)) return false;
    if (session.arg(3) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (start > end) return CommandSession::fail(IN_ERR_START_AFTER_END);
    if (IN2_check_addressRom(static_cast<int32_t>(start)) != 1) return false;
    if (IN2_check_addressRom(static_cast<int32_t>(end)) != 1) return false;

    std::string name = detail::unquote(session.arg(3));
    if (name.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (!endsWithNoCase(name, ".hex")) name += ".hex";

    Document& doc = session.doc();
    const auto readPage = [&doc](uint32_t page, std::span<char, kUploadPageWords> upper,
                                 std::span<char, kUploadPageWords> lower) {
        return doc.StoreHex(static_cast<int32_t>(page), upper.data(), lower.data()) != 0;
    };
    const auto stop = [&session] { return session.cancelRequested(); };
    switch (writeUploadHex(name, start, end, readPage, stop)) {
        case UploadResult::Written:
            session.print("\"%s\"  Upload(hex) OK!\n", name.c_str());
            return true;
        case UploadResult::Cancelled:
            session.print(" Create Cancel.\n");
            return true;
        case UploadResult::Failed:
            break;
    }
    return false;
}

}  // namespace korvo::command
