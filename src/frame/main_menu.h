// The main menu screen, drawn by MAIN and kept under the sub-menus.
#pragma once

#include <memory>

#include "runtime/screen/form.h"
#include "runtime/screen/window.h"

namespace vek {

// MAIN: the main menu, on which the program loops for ever.
void MAIN();

// Draws the main menu's screen (frame, boxes, shadows, message and status rows)
// and adds its two fields, the placeholder and the nine-item menu, to `form`.
MenuField& drawMainMenu(Form& form);

// Opens the one-row loading notice over row 24: `first` at `firstCol`, "..." at
// `dotsCol`. The window stays open while the returned object lives.

std::unique_ptr<Window> openLoadingNotice(const char* first, int firstCol, int dotsCol);

}  // namespace vek
