#pragma once
#include <string>
#include <string_view>

namespace torvik {

// Decodes text of the machine itself (its host name) in the process locale's
// character set, whatever code page the wire texts use; '?' for bytes that
// cannot be read.
std::u16string LocaleToWide(std::string_view text);

}  // namespace torvik
