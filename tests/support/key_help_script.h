// F1 on a screen under test, checked the same way on every screen: at this
// point of the script the screen's key strip (named by its help title) is the
// one in use and describes the keys the screen acts on; F1 opens the help
// window, which lists every key of the strip with its text, inside rows 2-23,
// rows 24 and 25 in view as they were, the cursor hidden; `closeKey` (F1 or
// Esc) closes it and the screen shows again cell for cell, cursor included.
// `mentions` are texts the help must show besides (what the legend leaves
// out). The test goes on with the screen's next key and checks that it still
// acts.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/keys.h"
#include "support/scripted_terminal.h"

namespace vek {

void scriptKeyHelp(ScriptedTerminal& term, const std::string& title, const std::vector<int>& keys,
                   int closeKey = kF1, const std::vector<std::string>& mentions = {});

// The text of the help window shown now, row after row inside its frame, with
// every run of blanks as one blank; "" when no help window shows.
std::string shownHelpText(const ScriptedTerminal& term);

}  // namespace vek
