// The form letters of the demo office, for the mail merge: a recall letter and
// a reminder, each under the practice's letterhead with the patient's name and
// address merged in (merge codes ##@1 to ##@3, and ##&1 for the salutation).
#pragma once

#include <string>
#include <vector>

namespace vek {

struct DemoLetter {
  std::string fileName;  // as typed in the letter prompt's Name field
  std::string text;      // ASCII, CR LF line ends, at most 72 columns
};

std::vector<DemoLetter> demoLetters();

}  // namespace vek
