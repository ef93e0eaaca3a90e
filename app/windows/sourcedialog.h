#pragma once
// The "Source" dialog of the code windows and the Trace window: the loaded program's object
// and source files ("Object/Source:") and its functions ("Func:"). The choice is a file
// shown from its first line, or a function shown at its line (its file and line from the
// line tables; the address too, for a view that shows disassembly).
//
// Threading: the user-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace korvo::command {
class Document;
}

namespace korvo::windows {

struct SourceChoice {
    std::string file;      // the line-table name of the file
    int32_t line = 1;      // 1-based line to show at the top
    int32_t address = -1;  // a chosen function's address; -1 for a file
};

// Shows the dialog; nullopt when cancelled. A function without a source line is reported
// through the error display and answers nullopt.
std::optional<SourceChoice> chooseSource(QWidget* parent, command::Document& document);

}  // namespace korvo::windows
