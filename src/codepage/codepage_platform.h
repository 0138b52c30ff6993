// What each platform's converter provides behind AnsiCodePage
// (codepage_posix.cpp, codepage_win32.cpp); codepage.cpp holds the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "codepage/codepage.h"

namespace quillbrook::codepage::platform {

// Loads the converter into `state`, or says why it cannot be loaded and
// leaves `state` empty.
std::error_code Load(std::unique_ptr<AnsiCodePage::State>& state);
// The failure a test asked every load to have (base/seams.h); none by default.
std::error_code InjectedLoadFailure();
// Both directions over a loaded converter; ToAnsi reports the first
// character it could not convert into `unheld`.
std::string ToAnsi(AnsiCodePage::State& state, std::string_view utf8, std::optional<Unheld>& unheld);
std::string FromAnsi(AnsiCodePage::State& state, std::string_view ansi);

}  // namespace quillbrook::codepage::platform
