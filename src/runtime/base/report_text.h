// A report as text for a print queue with a driver: the printer's own bytes
// (code page 437, LF and CR line ends, form feeds between pages) as UTF-8 text
// with plain line feeds, which the queue's driver lays out into pages.
#pragma once

#include <string>
#include <string_view>

namespace vek {

// CR is dropped (LF CR and CR LF both end a line), LF, form feed and tab are
// kept, other control bytes are dropped, and every other byte becomes the
// UTF-8 of its code page 437 character.
std::string reportAsText(std::string_view report);

}  // namespace vek
