/*
 * Builds the two form letters as complete texts: each body is set under one shared opening and the
 * lines are then joined. The merge codes stay in the text as they are, for the mail merge to
 * replace. Nothing is wrapped here, so a body line must be written within the 72 columns.
 */
#include "demo_letters.h"

#include "demo.h"

namespace vek {

namespace {

constexpr size_t kWidth = 72;

std::string centred(const std::string& line) {
  // The test also keeps the unsigned subtraction from wrapping on a longer line. A line of 24
  // characters gets (72 - 24) / 2 = 24 blanks.
  size_t indent = line.size() < kWidth ? (kWidth - line.size()) / 2 : 0;
  return std::string(indent, ' ') + line;
}

// The lines joined with CR LF, as the office's editor saves them.
std::string dosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The letterhead, the address block of the envelope window and the
// salutation: what both letters begin with.
std::vector<std::string> opening() {
  std::vector<std::string> lines;
  for (const char* logo : kDemoLogo) lines.push_back(centred(logo));
  lines.insert(lines.end(), {"", "", "", "##@1", "##@2", "##@3", "", "", "Dear ##&1", ""});
  return lines;
}

std::string letter(const std::vector<std::string>& body) {
  std::vector<std::string> lines = opening();
  lines.insert(lines.end(), body.begin(), body.end());
  return dosText(lines);
}

}  // namespace

std::vector<DemoLetter> demoLetters() {
  const std::string phone = kDemoTelephone;
  // The first letter is signed with the second logo line, but the second spells out the practice's
  // name, which has to be changed by hand along with the letterhead.
  return {
      {"RECALL.TXT",
       letter({"Our records show that some time has passed since your last visit to",
               "our office, and that you are now due for a check-up.",
               "",
               "Regular check-ups help us find problems early, when they are easiest",
               "to treat, and keep your medical record and prescriptions up to date.",
               "",
               "Please call us at " + phone + " to make an appointment at a time",
               "that suits you. If you have moved, see another doctor now, or would",
               "rather not hear from us again, please let us know and we will update",
               "our records.",
               "",
               "We look forward to seeing you.",
               "",
               "Sincerely,",
               "",
               "",
               "",
               kDemoLogo[1]})},
      {"REMINDER.TXT",
       letter({"This is a friendly reminder that you are due for a check-up. We wrote",
               "to you a few weeks ago, and we have no appointment for you yet.",
               "",
               "If you have made one since, thank you, and please disregard this",
               "letter. Otherwise please call us at " + phone + "; a short visit",
               "now can save you trouble later.",
               "",
               "With kind regards,",
               "",
               "",
               "",
               "The staff of Lakeside Family Practice"})},
  };
}

}  // namespace vek
