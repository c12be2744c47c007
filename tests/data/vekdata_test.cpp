// The CSV side of the data files, and the vekdata tool run as a program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/csv.h"
#include "data/data_files.h"
#include "data/record_csv.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"
#include "runtime/base/date.h"
#include "runtime/postgres/pg_store.h"
#include "support/pg_cluster.h"


namespace vek {
namespace {

TEST(CsvTest, QuotedFieldsHoldCommasQuotesAndLineBreaks) {
  std::vector<CsvRow> rows;
  CsvError error;
  ASSERT_TRUE(parseCsv("A,B\r\n\"x, y\",\"say \"\"hi\"\"\"\n\n\"two\nlines\",z\n", &rows, &error));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"x, y", "say \"hi\""}));
  EXPECT_EQ(rows[2].line, 4);  // the blank line 3 is skipped
  EXPECT_EQ(rows[2].fields[0], "two\nlines");
  // Writing puts quotes just round fields that need them, doubles a quote inside, and ends the
  // line with CR LF.
  EXPECT_EQ(csvLine({"a,b", "q\"", "plain"}), "\"a,b\",\"q\"\"\",plain\r\n");
}

TEST(CsvTest, MalformedQuotingNamesTheLine) {
  std::vector<CsvRow> rows;
  CsvError error;
  EXPECT_FALSE(parseCsv("A\nok\n\"open\n", &rows, &error));
  EXPECT_EQ(error.line, 3);
  // A quote in the middle of a field that did not start with one is an error, not a letter.
  EXPECT_FALSE(parseCsv("A\nb\"c\n", &rows, &error));
  EXPECT_EQ(error.line, 2);
}

// The reader of a file gets its bytes in blocks of any size, down to one byte
// at a time, and reads the same rows (a byte order mark, quotes and line
// breaks across blocks included); under its limits a long field keeps its
// start and is marked cut, and fields past the limit are counted only.
TEST(CsvTest, RowsReadInBlocksOfAnySizeAreTheSame) {
  // The byte order mark is a literal of its own because the A after it is a hex digit and would be
  // read into the last escape. The text also has a row ended by CR alone and a last row without a
  // line end.
  const std::string text = "\xEF\xBB\xBF" "A,B\r\n\"x, y\",\"say \"\"hi\"\"\"\r\n\r\n\"two\nlines\",z\rlast,row";
  std::vector<CsvRow> whole;
  CsvError error;
  ASSERT_TRUE(parseCsv(text, &whole, &error));
  // With blocks of one byte each pair is split: CR from LF, a quote from its double, and the bytes
  // of the order mark from each other. Blocks of 2, 3 and 7 move the cuts to other places.
  for (size_t block : {1, 2, 3, 7}) {
    SCOPED_TRACE(block);
    size_t at = 0;
    CsvReader reader([&](char* buffer, size_t size) {
      // Once the text is used up this is 0, which tells the reader that the input has ended.
      size_t n = std::min({block, size, text.size() - at});
      std::memcpy(buffer, text.data() + at, n);
      at += n;
      return n;
    });
    std::vector<CsvRow> rows;
    for (CsvRow row; reader.next(&row, &error);) rows.push_back(row);
    // next() returns false at the end of the input and on an error alike; failed() tells the two
    // apart.
    EXPECT_FALSE(reader.failed());
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(rows.size(), whole.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].line, whole[r].line);
      EXPECT_EQ(rows[r].fields, whole[r].fields);
    }
  }
  std::string wide = "A,B,C,D\n" + std::string(100, 'x') + ",b,c,d\n";
  // The position lives in the lambda itself, which must be mutable to move it forward.
  CsvReader limited([&, at = size_t{0}](char* buffer, size_t size) mutable {
    size_t n = std::min(size, wide.size() - at);
    std::memcpy(buffer, wide.data() + at, n);
    at += n;
    return n;
  }, CsvReader::Limits{.fieldBytes = 10, .fields = 2});
  CsvRow row;
  // The first call reads the header and the second the wide row, into the same object.
  ASSERT_TRUE(limited.next(&row, &error));
  ASSERT_TRUE(limited.next(&row, &error));
  // Of the 100 letters 10 are kept and marked as cut. The fields c and d are dropped, yet the
  // count of 4 still tells that the row had them.
  EXPECT_EQ(row.fields, (std::vector<std::string>{std::string(10, 'x'), "b"}));
  EXPECT_EQ(row.cut, (std::vector<bool>{true, false}));
  EXPECT_EQ(row.count, 4u);
}

// The columns are given in an order other than the layout's, with most left out. The record is
// checked first in its stored form and then turned back into text, so both directions of the
// conversion are covered.
TEST(RecordCsvTest, ImportsAnySubsetOfColumnsInAnyOrder) {
  std::vector<CsvRecord> records;
  CsvError error;
  ASSERT_TRUE(recordsFromCsv(patientLayout(),
                             "PAT_ID,LAST,DOB,ACCT_ID,OBSERV\n"
                             "123456789,M\xC3\xBCLLER,1970-02-03,-5,\"notes, here\"\n",
                             &records, &error))
      << error.message;
  ASSERT_EQ(records.size(), 1u);
  PatientRecord p;
  // Copied into a real record, since the bytes of a string need not be aligned as the record
  // requires.
  std::memcpy(&p, records[0].record.data(), sizeof p);
  EXPECT_EQ(p.PAT_ID.get(), 123456789);
  EXPECT_EQ(p.LAST.text(), "M\x81LLER");  // u-umlaut is byte 0x81 of code page 437
  EXPECT_EQ(p.DOB.get(), dateOf(2, 3, 1970));
  EXPECT_EQ(p.ACCT_ID.get(), -5);
  // Columns the file does not have leave their fields empty: blank for text, 0 for a number.
  EXPECT_TRUE(p.FIRST.isBlank());
  EXPECT_EQ(p.PHON_HOME.get(), 0);
  EXPECT_EQ(records[0].memo.substr(0, 11), "notes, here");
  // The memo is filled up to its full length, so the 11 characters given come back as 156.
  EXPECT_EQ(records[0].memo.size(), 156u);

  std::vector<std::string> values = csvValues(patientLayout(), records[0].record, records[0].memo);
  std::vector<std::string> columns = csvColumns(patientLayout());
  ASSERT_EQ(values.size(), columns.size());
  // On the way out the code page byte becomes UTF-8 again.
  EXPECT_EQ(values[1], "M\xC3\xBCLLER");
  EXPECT_EQ(values[3], "1970-02-03");
  EXPECT_EQ(values[17], "");  // LAST_APPT 0 is blank
  EXPECT_EQ(columns.back(), "OBSERV");
}

TEST(RecordCsvTest, BadRowsStopWithTheirLine) {
  struct Case {
    const char* csv;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"LAST,COLOUR\nA,red\n", 1, "unknown column"},
      {"LAST\nA\n\"ABCDEFGHIJKLMNOPQ\"\n", 3, "longer than 16"},
      {"PAT_ID\n1\n99999999999999\n", 3, "does not fit"},
      {"ACCT_ID\n123456789012\n", 2, "does not fit"},
      {"DOB\n2024-02-30\n", 2, "not a date"},
      {"DOB\n03/04/2024\n", 2, "not a date"},
      {"ZIP\n12a45\n", 2, "whole number"},
      {"LAST,FIRST\nA\n", 2, "fields"},
      {"LAST,LAST\nA,B\n", 1, "twice"},
      {"LAST\n\xE2\x82\xAC\n", 2, "cannot be stored"},  // the euro sign
  };
  // Records and error are new for each case, so no message of an earlier case can satisfy a later
  // one.
  for (const Case& c : cases) {
    std::vector<CsvRecord> records;
    CsvError error;
    EXPECT_FALSE(recordsFromCsv(patientLayout(), c.csv, &records, &error)) << c.csv;
    EXPECT_EQ(error.line, c.line) << c.csv;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
  }
}

TEST(RecordCsvTest, DailyRecordsExportTheirSlotsAndTimesAsText) {
  std::vector<std::string> columns = csvColumns(dailyLayout());
  // The date, 40 slots, two more fields and the comments make 44 columns. The date is at index 0,
  // so the index of a slot's column is the slot's own number.
  ASSERT_EQ(columns.size(), 1u + 40 + 2 + 1);
  EXPECT_EQ(columns[1], "APPOINTMENT1");
  EXPECT_EQ(columns[40], "APPOINTMENT40");
  EXPECT_EQ(columns.back(), "COMMENTS");

  // The record is filled with blanks first, so the fields not set here have defined contents; its
  // raw bytes are then passed on with an empty memo.
  std::vector<std::string> logo = csvValues(logoLayout(), [] {
    LogoRecord l;
    std::memset(&l, ' ', sizeof l);
    l.DAY_START = timeOf(8, 30);
    l.DAY_INCR = 20;
    return std::string(reinterpret_cast<const char*>(&l), sizeof l);
  }(), "");
  EXPECT_EQ(logo[4], "08:30");
  EXPECT_EQ(logo[5], "20");
}

// Each test gets a directory of its own and runs the tool in it, so files and settings written by
// one test do not reach another.
class VekdataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the tool reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_.file(name)) << text; }
  TempDir dir_;
};

TEST_F(VekdataTest, ImportStopsAtABadLineAndImportsNothing) {
  write("p.csv", "PAT_ID,LAST,FIRST\n1,SMITH,ANN\n2,JONES,BOB\n1,SMITH,AGAIN\n");
  ChildRun r = runVekdata(dir_.path(), {"import-patients", "p.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
  ChildRun e = runVekdata(dir_.path(), {"export", "PATIENT.DAT"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(std::count(e.out.begin(), e.out.end(), '\n'), 1) << "only the header: " << e.out;

  // Id 7 stands before id 3, which shows that the export follows the order of the import and not
  // the ids. One name holds a comma and an apostrophe.
  write("q.csv", "PAT_ID,LAST,FIRST,LAST_APPT\n7,\"O'NEIL, JR\",ANN,2025-12-31\n3,ADAMS,,\n");
  ChildRun ok = runVekdata(dir_.path(), {"import-patients", "q.csv"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  ChildRun again = runVekdata(dir_.path(), {"import-patients", "q.csv"});  // the same ids once more
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("line 2"), std::string::npos) << again.err;

  // The name of the file is accepted in small letters too.
  ChildRun out = runVekdata(dir_.path(), {"export", "patient.dat"});
  ASSERT_EQ(out.code, 0) << out.err;
  std::istringstream lines(out.out);
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header.rfind("FIRST,LAST,SEX,DOB,ACCT_ID,", 0), 0u) << header;
  // getline removes the LF and leaves the CR of the line end. Columns the import did not give come
  // out as 0 or empty, depending on the field.
  EXPECT_EQ(first, "ANN,\"O'NEIL, JR\",,,0,,,,0,0,0,0,,,0,,,2025-12-31,,,,,,,,7,\r");  // record 1 first
  EXPECT_EQ(second.rfind(",ADAMS,", 0), 0u) << second;
  // No third row: the refused second import has added nothing.
  EXPECT_FALSE(std::getline(lines, extra));
}

// The CSV file is read a block at a time: a field of 30 MB is refused with
// its start quoted, cut to 80 characters, and is never held whole.
TEST_F(VekdataTest, AHugeFieldIsQuotedCutAndNeverHeldWhole) {
  {
    std::ofstream out(dir_.file("huge.csv"), std::ios::binary);
    out << "PAT_ID,LAST,FIRST\n1,SMITH,ANN\n2,";
    std::string block(1 << 20, 'A');
    for (int i = 0; i < 30; ++i) out << block;
    out << ",BOB\n";
  }
  ChildRun r = runVekdata(dir_.path(), {"import-patients", "huge.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vekdata: huge.csv: line 3: LAST \"" + std::string(80, 'A') +
                       "...\" is longer than 16 characters; nothing was imported.\n");
  // Makes sure that memory was measured at all, since a peak of 0 would pass the next check.
  EXPECT_GT(r.peakKb, 0);
  // The bound of 24 MB lies below the 30 MB of the field, so a tool that held it whole could not
  // stay under it.
  EXPECT_LT(r.peakKb, 24 * 1024) << "the field was held whole";
  ChildRun e = runVekdata(dir_.path(), {"export", "PATIENT.DAT"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(std::count(e.out.begin(), e.out.end(), '\n'), 1) << "only the header: " << e.out;
}

TEST_F(VekdataTest, SetCommWritesTwelveBytesAndRefusesBadValues) {
  ASSERT_EQ(runVekdata(dir_.path(), {"set-comm", "--baud", "2400", "--port", "2", "--area-code", "55", "--prefix", "9"}).code, 0);
  // Five characters for the speed, set to the right, one for the port, then three each for area
  // code and prefix, filled with blanks: " 2400", "2", "55 ", " 9 " is not the split; the last two
  // are "55 " and "9  ".
  EXPECT_EQ(readFileBytes(dir_.file("COMM.SET")), " 2400255 9  ");
  // A speed that is not a number, a port out of range, and a missing area code. The first list
  // names its type because a braced list inside another has none of its own to deduce.
  for (std::vector<std::string> bad : {std::vector<std::string>{"set-comm", "--baud", "x", "--port", "1", "--area-code", "555"},
                                       {"set-comm", "--baud", "2400", "--port", "7", "--area-code", "555"},
                                       {"set-comm", "--baud", "2400", "--port", "1"}}) {
    ChildRun r = runVekdata(dir_.path(), bad);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(readFileBytes(dir_.file("COMM.SET")), " 2400255 9  ") << "a refused command changes nothing";
}

// Text from the command line and from an imported file is in the locale's
// character set and is stored in the files' code page (0x9A is U with
// diaeresis), whatever the set; what the code page cannot hold is refused
// by name and the file is left as it was.
TEST_F(VekdataTest, TextIsStoredInTheFilesCodePageFromTheLocalesCharacterSet) {
  // The owner password comes from the settings file here, so each run below that touches LOGO.SET
  // finds it without the environment.
  write("vek.ini", "VEK_OWNER_PASSWORD=LOGOPASS\n");
  const struct {
    const char* locale;
    std::string name;  // MUELLER with U-diaeresis in the locale's set
  } locales[] = {{"de_DE.UTF-8", "M\xC3\x9CLLER"}, {"en_US.ISO-8859-1", "M\xDCLLER"}};
  // The same letter is two bytes in UTF-8 and one in ISO-8859-1. Both passes must store the same
  // byte, and each must get its own form back from the export.
  for (const auto& l : locales) {
    SCOPED_TRACE(l.locale);
    // LC_ALL takes precedence over the other locale variables, and the tool inherits it.
    setenv("LC_ALL", l.locale, 1);
    ASSERT_EQ(runVekdata(dir_.path(), {"set-logo", "--start", "08:00", "--incr", "15", "--logo1", "PRAXIS DR. " + l.name})
                  .code,
              0);
    ASSERT_EQ(runVekdata(dir_.path(), {"print-day", "2026-12-22", "--to", "day.prn"}).code, 0);
    // The print file has the stored byte and not the locale's. The first line is 17 characters and
    // CR LF, 19 in all.
    EXPECT_EQ(readFileBytes(dir_.file("day.prn")).substr(0, 19), "PRAXIS DR. M\x9ALLER\r\n");
    // Removed so that the second pass cannot read the print of the first.
    std::filesystem::remove(dir_.file("day.prn"));
    EXPECT_NE(runVekdata(dir_.path(), {"export", "LOGO.SET"}).out.find("\nPRAXIS DR. " + l.name + ","), std::string::npos);

    write("p.csv", "PAT_ID,LAST\n1," + l.name + "\n");
    ASSERT_EQ(runVekdata(dir_.path(), {"import-patients", "p.csv"}).code, 0);
    EXPECT_NE(runVekdata(dir_.path(), {"export", "PATIENT.DAT"}).out.find("," + l.name + ","), std::string::npos);
    // Without this the second pass would import id 1 again and be refused.
    std::filesystem::remove(dir_.file("PATIENT.DAT"));
  }
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ChildRun logo = runVekdata(dir_.path(), {"set-logo", "--start", "08:00", "--incr", "15", "--logo1", "DR. \xC5\x81UKASZ"});
  EXPECT_EQ(logo.code, 1);
  EXPECT_EQ(logo.err, "vekdata: --logo1 \"DR. \xC5\x81UKASZ\": the code page of the files has no '\xC5\x81' (U+0141); "
                      "LOGO.SET was not changed.\n");
  // The stored name was last set in ISO-8859-1 and is now read in UTF-8, which works because the
  // file holds neither form.
  EXPECT_NE(runVekdata(dir_.path(), {"export", "LOGO.SET"}).out.find("\nPRAXIS DR. M\xC3\x9CLLER,"), std::string::npos);
  // A full-width digit five: a digit to the eye, but not in the code page. COMM.SET did not exist
  // before, and the refusal must not create it.
  ChildRun comm = runVekdata(dir_.path(), {"set-comm", "--baud", "2400", "--port", "1", "--area-code", "\xEF\xBC\x95"});
  EXPECT_EQ(comm.code, 1);
  EXPECT_NE(comm.err.find("the code page of the files has no '\xEF\xBC\x95' (U+FF15); COMM.SET was not changed."),
            std::string::npos)
      << comm.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("COMM.SET")));
  unsetenv("LC_ALL");
}

// --version says which store the settings choose, even where they cannot be
// read, and asks for no owner password.
TEST_F(VekdataTest, VersionNamesTheStoreInUse) {
  // The search text is 12 characters long with its leading line break, so the value starts at at +
  // 12 and runs to the next line break. If the line is missing the whole output is returned, and
  // the comparison then shows it.
  auto storeLine = [&](const std::string& dir) {
    ChildRun r = runVekdata(dir, {"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("vekdata ", 0), 0u) << r.out;
    size_t at = r.out.find("\nstore:     ");
    return at == std::string::npos ? r.out : r.out.substr(at + 12, r.out.find('\n', at + 1) - at - 12);
  };
  // The tool prints the resolved path, so links on the way to the temporary directory are resolved
  // here too.
  EXPECT_EQ(storeLine(dir_.path()), "the SQLite files in " + std::filesystem::canonical(dir_.path()).string());
  // The value has equals signs of its own, so the name of the setting must end at the first one.
  write("vek.ini", "VEK_DATABASE=host=db.office.lan dbname=vek user=vek\n");
  EXPECT_EQ(storeLine(dir_.path()), "PostgreSQL, the database server at db.office.lan (VEK_DATABASE)");
  std::filesystem::remove(dir_.file("vek.ini"));
  // A directory in place of the file cannot be read by any user, whereas taking away permissions
  // would not stop root. storeLine still expects exit code 0.
  std::filesystem::create_directory(dir_.file("vek.ini"));
  EXPECT_NE(storeLine(dir_.path()).find("cannot be told: "), std::string::npos);
}

TEST_F(VekdataTest, DemoMakesACheckedDirectoryWithAPrivatePassword) {
  std::string demo = dir_.file("demo");
  ChildRun made = runVekdata(dir_.path(), {"demo", demo});
  ASSERT_EQ(made.code, 0) << made.err;
  struct stat st;
  ASSERT_EQ(::stat((demo + "/vek.ini").c_str(), &st), 0);
  // The mask leaves out the file type. The settings hold the password, so nobody but the owner may
  // read or write them.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(readFileBytes(demo + "/vek.ini").find("\nVEK_COM1=" + demo + "/modem\n"), std::string::npos)
      << "the demo dials the simulated modem, never a real port";
  EXPECT_EQ(readFileBytes(demo + "/COMM.SET"), " 24001555   ");
  for (const char* letter : {"/RECALL.TXT", "/REMINDER.TXT"})
    EXPECT_NE(readFileBytes(demo + letter).find("Dear ##&1\r\n"), std::string::npos) << letter;

  ChildRun check = runVekdata(demo, {"check"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("PATIENT.DAT: ok"), std::string::npos);
  ChildRun patients = runVekdata(demo, {"export", "PATIENT.DAT"});
  // The header and 300 patients.
  EXPECT_EQ(std::count(patients.out.begin(), patients.out.end(), '\n'), 301);
  EXPECT_NE(check.out.find("APPOINTS.DAT: ok"), std::string::npos) << "the booked days pass the check";
  ChildRun days = runVekdata(demo, {"export", "APPOINTS.DAT"});
  EXPECT_GE(std::count(days.out.begin(), days.out.end(), '\n'), 1 + 9) << "two weeks of working days";

  // No password is put in the environment; the run starts in the demo directory, whose vek.ini
  // serves.
  ASSERT_EQ(runVekdata(demo, {"set-logo", "--start", "09:00", "--incr", "20"}).code, 0);
  ChildRun logo = runVekdata(demo, {"export", "LOGO.SET"});
  EXPECT_NE(logo.out.find("LAKESIDE FAMILY PRACTICE"), std::string::npos) << "logo lines not given are kept";
  EXPECT_NE(logo.out.find(",09:00,20"), std::string::npos) << logo.out;

  EXPECT_EQ(runVekdata(dir_.path(), {"demo", demo}).code, 1) << "an existing directory is not overwritten";
}

TEST_F(VekdataTest, CheckReportsAFileThatIsNotOurs) {
  write("RECALLS.DAT", "not a database at all, just text");
  ChildRun r = runVekdata(dir_.path(), {"check"});
  EXPECT_EQ(r.code, 1);
  // The finding belongs to the report on standard output, not to the error messages.
  EXPECT_NE(r.out.find("RECALLS.DAT"), std::string::npos) << r.out;
  EXPECT_EQ(runVekdata(dir_.path(), {"frobnicate"}).code, 1);
  EXPECT_EQ(runVekdata(dir_.path(), {"--help"}).code, 0);
}

// The tool builds the same environment as the program: settings it cannot
// read, or a store it does not have, stop it before it touches a file.
TEST_F(VekdataTest, RefusesSettingsItCannotHonour) {
  write("COMM.SET", "024001555   ");
  // Opening a pipe to read waits until someone writes, so the tool has to see what kind of file it
  // is first, or this run would hang.
  ASSERT_EQ(::mkfifo(dir_.file("vek.ini").c_str(), 0644), 0);
  ChildRun pipe = runVekdata(dir_.path(), {"check"});
  EXPECT_EQ(pipe.code, 1);
  EXPECT_EQ(pipe.err, "vekdata: Cannot open vek.ini: it is not a file.\n");
  std::filesystem::remove(dir_.file("vek.ini"));

  ::setenv("VEK_DATABASE", "host=/none password=Sekr3tPW", 1);
  // A host that begins with a slash is a directory of sockets to the PostgreSQL library. The
  // message may name it, but not the password from the same string.
  ChildRun server = runVekdata(dir_.path(), {"check"});
  ::unsetenv("VEK_DATABASE");
  EXPECT_EQ(server.code, 1);
  EXPECT_NE(server.err.find("the database server at /none cannot be reached"), std::string::npos) << server.err;
  EXPECT_EQ(server.err.find("Sekr3tPW"), std::string::npos) << server.err;
  // With both settings gone the same directory passes, so the refusals came from the settings and
  // not from the data.
  EXPECT_EQ(runVekdata(dir_.path(), {"check"}).code, 0);
}

// vekdata with the keyed files on the private PostgreSQL server.
class VekdataServerTest : public VekdataTest {
 protected:
  void SetUp() override {
    VekdataTest::SetUp();
    VEK_NEED_PG();
    // demo and copy refuse a database that already holds an office, so whatever an earlier test
    // left has to go first.
    PgCluster::get().wipe();
  }
  // A failed ASSERT can leave a test while the variable is set; later tests would then run against
  // the server.
  void TearDown() override { ::unsetenv("VEK_DATABASE"); }
  // Sets the store for the programs started afterwards, which inherit the variable. Tests switch
  // it to run the same command on either store.
  static void useServer(bool on) {
    if (on)
      ::setenv("VEK_DATABASE", PgCluster::get().conninfo().c_str(), 1);
    else
      ::unsetenv("VEK_DATABASE");
  }
  // Asks the server from this process and not through the tool, so a mistake in the tool cannot
  // hide itself. If the question fails, the answer stays false.
  static bool onServer(const char* file) {
    bool found = false;
    PgStore(PgCluster::get().conninfo(), currentEnv()).exists(file, &found);
    return found;
  }
};

TEST_F(VekdataServerTest, DemoCheckExportAndSetLogoWorkOnTheServer) {
  useServer(true);
  std::string demo = dir_.file("demo");
  ChildRun made = runVekdata(dir_.path(), {"demo", demo});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_FALSE(std::filesystem::exists(demo + "/PATIENT.DAT")) << "the keyed files belong on the server";
  EXPECT_TRUE(std::filesystem::exists(demo + "/COMM.SET")) << "flat files stay in the directory";
  EXPECT_TRUE(onServer("PATIENT.DAT") && onServer("LOGO.SET"));
  ChildRun check = runVekdata(demo, {"check"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("PATIENT.DAT: ok"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("LOGO.SET: ok"), std::string::npos) << check.out;
  ChildRun patients = runVekdata(demo, {"export", "PATIENT.DAT"});
  EXPECT_EQ(std::count(patients.out.begin(), patients.out.end(), '\n'), 301);
  ASSERT_EQ(runVekdata(demo, {"set-logo", "--start", "09:00", "--incr", "20"}).code, 0);
  EXPECT_NE(runVekdata(demo, {"export", "LOGO.SET"}).out.find(",09:00,20"), std::string::npos);

  // The directory is new, but the keyed files would go to the same database, and that is what is
  // refused.
  ChildRun again = runVekdata(dir_.path(), {"demo", dir_.file("other")});
  EXPECT_EQ(again.code, 1) << "the database already holds an office";
  EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
}

TEST_F(VekdataServerTest, CopyMovesAnOfficeToTheServerAndBackAllOrNothing) {
  std::string office = dir_.file("office"), back = dir_.file("back");
  // VEK_DATABASE is not set yet, so this office is made of files, which are the source of the
  // copy.
  ASSERT_EQ(runVekdata(dir_.path(), {"demo", office}).code, 0);
  const std::string conninfo = PgCluster::get().conninfo();

  ChildRun to = runVekdata(office, {"copy", "--to", conninfo});
  ASSERT_EQ(to.code, 0) << to.err;
  EXPECT_NE(to.out.find("PATIENT.DAT: 300 records"), std::string::npos) << to.out;
  EXPECT_EQ(to.out.find(conninfo), std::string::npos) << "the connection string holds the password";
  ChildRun again = runVekdata(office, {"copy", "--to", conninfo});
  EXPECT_EQ(again.code, 1) << "data on the server is never overwritten";
  EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;

  // Taken from the files before the switch. The same commands in the same directory then read the
  // server, and the texts must be equal to the byte.
  std::string local = runVekdata(office, {"export", "PATIENT.DAT"}).out;
  std::string history = runVekdata(office, {"export", "--history"}).out;
  EXPECT_GT(std::count(history.begin(), history.end(), '\n'), 10) << "the demo's days are booked with their history";
  useServer(true);
  EXPECT_EQ(runVekdata(office, {"export", "PATIENT.DAT"}).out, local);
  EXPECT_EQ(runVekdata(office, {"export", "--history"}).out, history);
  // Back to files, so that the copy below writes into the directory and the exports after it read
  // from there.
  useServer(false);

  std::filesystem::create_directories(back);
  // The settings go along because LOGO.SET needs the same owner password in the new directory.
  std::filesystem::copy_file(office + "/vek.ini", back + "/vek.ini");
  ChildRun from = runVekdata(back, {"copy", "--from", conninfo});
  ASSERT_EQ(from.code, 0) << from.err;
  EXPECT_EQ(runVekdata(back, {"export", "PATIENT.DAT"}).out, local);
  EXPECT_EQ(runVekdata(back, {"export", "--history"}).out, history);
  EXPECT_EQ(runVekdata(back, {"check"}).code, 0);
  EXPECT_EQ(runVekdata(back, {"copy", "--from", conninfo}).code, 1) << "files in the directory are never overwritten";

  // A copy that fails at its last file (a wrong owner password for LOGO.SET)
  // takes back the files it had made.
  PgCluster::get().wipe();
  ::setenv("VEK_OWNER_PASSWORD", "NOTTHEONE", 1);
  // The password from the environment wins over the right one in the office's vek.ini, which is
  // what makes this copy fail.
  ChildRun failed = runVekdata(office, {"copy", "--to", conninfo});
  ::unsetenv("VEK_OWNER_PASSWORD");
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find("Nothing was copied"), std::string::npos) << failed.err;
  EXPECT_FALSE(onServer("PATIENT.DAT"));
  EXPECT_FALSE(onServer("LOGO.SET"));
  // to_regclass gives NULL for a table that does not exist, where naming it directly would be an
  // error; psql prints true as t.
  EXPECT_EQ(PgCluster::get().sql("SELECT to_regclass('appoints_dat_history') IS NULL"), "t\n")
      << "the history of the book taken back is gone with it";
}

}  // namespace
}  // namespace vek
