#pragma once
// Text for the XML files the program writes (coverage reports, test reports).

#include <string>
#include <string_view>

namespace korvo::command {

// Text for an attribute value or element content: markup characters escaped, and control
// characters XML cannot carry (and bytes of broken UTF-8) replaced by '?', so that any
// file name or firmware output yields a well-formed document.
std::string xmlText(std::string_view text);

}  // namespace korvo::command
