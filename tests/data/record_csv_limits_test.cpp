// Numbers in imported CSV that no field can hold, up to the longest text the
// importer reads as a number: each is refused on its line as too large, and
// reading it must not overflow (the sanitizer build of the tests catches an
// overflow here; without it the wrapped number was refused all the same).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/record_csv.h"

namespace vek {
namespace {

TEST(RecordCsvLimitsTest, NumbersBeyondSixtyFourBitsDoNotFit) {
  const char* const cases[] = {
      "PAT_ID\n9223372036854775807\n",  // the largest 64-bit number
      "PAT_ID\n9223372036854775808\n",  // one more
      "PAT_ID\n9929999929999999999\n",
  };
  for (const char* csv : cases) {
    std::vector<CsvRecord> records;
    CsvError error;
    EXPECT_FALSE(recordsFromCsv(patientLayout(), csv, &records, &error)) << csv;
    EXPECT_EQ(error.line, 2) << csv;
    EXPECT_NE(error.message.find("does not fit"), std::string::npos) << error.message;
  }
}

}  // namespace
}  // namespace vek
