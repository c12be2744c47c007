// The main menu screen, drawn by MAIN and kept under the sub-menus.
#pragma once

#include <memory>

#include "runtime/form.h"
#include "runtime/window.h"

namespace vek {

// Draws the main menu's screen (frame, boxes, shadows, message and status rows)
// and adds its two fields, the placeholder and the nine-item menu, to `form`.
MenuField& drawMainMenu(Form& form);

// Opens the one-row loading notice over row 24: `first` at `firstCol`, "..." at
// `dotsCol`. The window stays open while the returned object lives.

std::unique_ptr<Window> openLoadingNotice(const char* first, int firstCol, int dotsCol);

}  // namespace vek
