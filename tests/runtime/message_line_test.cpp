// Messages on row 24: the reason whole, the prompt giving way.

#include "runtime/screen/message_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

constexpr std::string_view kPrompts[] = {" - Press any key", " - any key", ""};

TEST(MessageLineTest, TheReasonIsWholeAndThePromptGivesWay) {
  const std::string in_use = "Could not write APPOINTS.DAT: the file is in use at another desk now";
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"Could not write APPOINTS.DAT: disk I/O error",
       {"Could not write APPOINTS.DAT: disk I/O error - Press any key"}},
      // 68 characters: the short prompt just fits.
      {in_use, {in_use + " - any key"}},
      // 72: no prompt at all, the line unchanged.
      {in_use + ", ok", {in_use + ", ok"}},
      {std::string(78, 'x'), {std::string(78, 'x')}},
      // Longer than the line: wrapped at a blank, the prompt after its end.
      {"Could not write APPOINTS.DAT: the file is in use at another desk, try again later",
       {"Could not write APPOINTS.DAT: the file is in use at another desk, try again",
        "later - Press any key"}},
      // Double blanks of a text that fits are kept.
      {"Update PATIENT file  -  personal", {"Update PATIENT file  -  personal - Press any key"}},
      // A word longer than the line goes on over the next one.
      {std::string(90, 'y'), {std::string(78, 'y'), std::string(12, 'y') + " - Press any key"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layOutMessage(c.text, kPrompts, 78), c.lines) << c.text;
  }
}

// A prompt the desk must read (the program ends, the work is kept) never
// gives way: when it does not fit after the reason, it takes a line below.
TEST(MessageLineTest, APromptWithoutAnEmptyOneTakesALineOfItsOwn) {
  constexpr std::string_view kEnd[] = {" - Press any key to end the program", " - any key ends the program"};
  const std::string reason = "Could not write APPOINTS.DAT: the database server at db1 says: out of shared memory";
  EXPECT_EQ(layOutMessage("APPOINTS.DAT: disk full", kEnd, 78),
            std::vector<std::string>{"APPOINTS.DAT: disk full - Press any key to end the program"});
  EXPECT_EQ(layOutMessage(reason.substr(0, 60), kEnd, 78),
            (std::vector<std::string>{reason.substr(0, 60), "Press any key to end the program"}));
}

TEST(MessageLineTest, WrapWords) {
  EXPECT_EQ(wrapWords("VEK_MNU needs a terminal of at least 80 x 25", 20),
            (std::vector<std::string>{"VEK_MNU needs a", "terminal of at least", "80 x 25"}));
  EXPECT_EQ(wrapWords("", 20), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vek
