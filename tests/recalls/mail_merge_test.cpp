// The mail merge against the scripted terminal: choosing the letter file, and
// the one print job of letters for the recalls of the range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "recall_fixture.h"
#include "recalls/mail_merge.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/env/env.h"
#include "support/file_bytes.h"
#include "support/odd_files.h"
#include "runtime/posix/printers.h"
#include "support/recording_printer.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// A printer that notes the message line when a job opens, and can refuse to
// finish a job.
class WatchingPrinter : public RecordingPrinter {
 public:
  Status openReport(std::string_view title) override {
    lineAtOpen = scr().text(24, 1, 80);
    ++opened;
    return RecordingPrinter::openReport(title);
  }
  Status closeReport() override {
    RecordingPrinter::closeReport();
    if (failClose) error_ = "the printer queue is gone";
    return failClose ? Status{kErrIo, error_} : Status{};
  }
  const std::string& lastError() const override { return error_; }
  std::string lineAtOpen;
  int opened = 0;
  bool failClose = false;
  std::string error_;
};

class MailMergeTest : public RecallFixture {
 protected:
  void SetUp() override {
    RecallFixture::SetUp();
    auto p = std::make_unique<WatchingPrinter>();
    watching = p.get();
    rt().setPrinter(std::move(p));
    record("PRNREADY", [&] {
      if (watching) {
        EXPECT_EQ(watching->opened, 0);
      }
    });
    FROM_DATE = dateOf(1, 1, 1990);
    TO_DATE = dateOf(3, 31, 1990);
    addPatients({{.id = 1, .first = "JOHN", .last = "SMITH", .lastAppt = dateOf(3, 1, 1990)},
                 {.id = 2, .first = "ANN", .last = "LEE", .sex = "F", .zip4 = 1234},
                 {.id = 3, .first = "PAT", .last = "DOE", .sex = " "},
                 {.id = 4, .first = "OUT", .last = "BEFORE"},
                 {.id = 5, .first = "OUT", .last = "AFTER"}});
    // Recalls in the range in date order 2, 3, 1; two outside it.
    addRecalls({{1, dateOf(3, 31, 1990)}, {4, dateOf(12, 31, 1989)}, {2, dateOf(1, 1, 1990)},
                {5, dateOf(4, 1, 1990)}, {3, dateOf(2, 10, 1990)}});
    ASSERT_EQ(RECALLS_DAT.open(), kErrNone);  // open, as the recall list leaves it
  }
  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dataDir() + "/" + name, std::ios::binary) << bytes;
  }
  // Types the directory and the name and completes both fields.
  void choose(const std::string& dir, const std::string& name) {
    term().type(dir).key(kEnter).type(name).key(kEnter);
  }
  bool editingName() const { return attrs(13, 37, 48, 0x70); }
  WatchingPrinter* watching = nullptr;
};

TEST_F(MailMergeTest, DrawsTheSelectionWindowAndEscPrintsNothing) {
  scr().fill(Rect{1, 1, 25, 80}, 'x', 0x17);
  term().then([&] {
    EXPECT_EQ(text(8, 22, 38), "\xDA" + std::string(36, '\xC4') + "\xB7");
    EXPECT_EQ(ch(9, 22), 0xB3);
    EXPECT_EQ(ch(14, 59), 0xBA);
    EXPECT_EQ(text(15, 22, 38), "\xD4" + std::string(36, '\xCD') + "\xBC");
    EXPECT_TRUE(attrs(8, 22, 59, 0x47));
    for (int r = 9; r <= 15; ++r) EXPECT_EQ(ch(r, 60), 0xB1) << r;
    EXPECT_EQ(text(16, 23, 38), std::string(38, '\xB1'));
    EXPECT_EQ(text(9, 27, 28), "Select Letter for Mail-Merge");
    EXPECT_EQ(text(10, 25, 32), std::string(32, '\xCD'));
    EXPECT_EQ(text(12, 25, 11), "Letter Path");
    EXPECT_EQ(text(13, 32, 4), "Name");
    EXPECT_TRUE(attrs(12, 37, 56, 0x70));  // the directory is edited first
    EXPECT_TRUE(attrs(13, 37, 48, 0x4F));
    EXPECT_EQ(text(24, 1, 80), pad(std::string(36, ' ') + "Esc Exit", 80));
    EXPECT_TRUE(attrs(24, 37, 39, 0x70));
    EXPECT_EQ(attr(24, 41), 0x0E);
    EXPECT_EQ(text(17, 1, 80), std::string(80, 'x'));
    EXPECT_EQ(text(12, 1, 21), std::string(21, 'x'));
  });
  term().type("letters/").key(kEnter).type("abc").key(kEsc);
  run(MAIL_MERGE);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(watching->opened, 0);
  EXPECT_EQ(text(12, 25, 11), std::string(11, 'x'));
}

TEST_F(MailMergeTest, PrintsOneLetterPerRecallOfTheRangeInDateOrder) {
  writeFile("recall.txt", "Dear ##&1\r\n##@1\r\n##@2\r\n##@3\r\n##@4|Price #5##@7##x1#");
  choose("", "recall.txt");
  run(MAIL_MERGE);
  EXPECT_EQ(calls, std::vector<std::string>{"PRNREADY"});
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->titles(), std::vector<std::string>{"VEK_MNU recall letters (3)"});
  auto letter = [](const std::string& name, const std::string& city) {
    return "Dear " + name + ",\r\n" + name + "\r\n12 ELM STREET\r\n" + city + "\r\n|Price #5\f\r";
  };
  EXPECT_EQ(watching->jobs()[0], letter("Ms. ANN LEE", "SPRINGFIELD, IL 62704-1234") +
                                     letter(" PAT DOE", "SPRINGFIELD, IL 62704") +
                                     letter("Mr. JOHN SMITH", "SPRINGFIELD, IL 62704"));
  EXPECT_EQ(watching->lineAtOpen, pad(std::string(33, ' ') + "... Working ...", 80));
}

// Recalls of one date keep the order of their record numbers, whatever the
// order of their patients' identifiers.
TEST_F(MailMergeTest, RecallsOfOneDatePrintInTheOrderTheyWereMade) {
  addPatients({{.id = 8, .first = "EIGHT", .last = "FIRST"}, {.id = 7, .first = "SEVEN", .last = "SECOND"}});
  addRecalls({{8, dateOf(1, 15, 1990)}, {7, dateOf(1, 15, 1990)}});
  writeFile("name.txt", "##@1;");
  choose("", "name.txt");
  run(MAIL_MERGE);
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->jobs()[0],
            "Ms. ANN LEE;\f\rMr. EIGHT FIRST;\f\rMr. SEVEN SECOND;\f\r PAT DOE;\f\rMr. JOHN SMITH;\f\r");
}

TEST_F(MailMergeTest, AnEmptyLetterPrintsAFormFeedPerRecall) {
  writeFile("empty.txt", "");
  choose("", "empty.txt");
  run(MAIL_MERGE);
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->jobs()[0], "\f\r\f\r\f\r");
}

TEST_F(MailMergeTest, ThePathIsTheDirectoryFollowedDirectlyByTheName) {
  std::filesystem::create_directory(dataDir() + "/letters");
  writeFile("letters/a.txt", "in the folder");
  writeFile("lettersa.txt", "beside the folder");
  writeFile("C:\\LETTERSRECALL.TXT", "joined");
  struct Case { const char* dir; const char* name; const char* printed; };
  const Case cases[] = {
      {"letters/", "a.txt", "in the folder"},
      {"letters", "a.txt", "beside the folder"},
      {"C:\\LETTERS", "RECALL.TXT", "joined"},
      {"", "lettersa.txt", "beside the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    size_t before = watching->jobs().size();
    watching->opened = 0;
    choose(c.dir, c.name);
    run(MAIL_MERGE);
    EXPECT_TRUE(term().scriptDone());
    ASSERT_EQ(watching->jobs().size(), before + 1);
    EXPECT_EQ(watching->jobs().back().substr(0, std::string(c.printed).size()), c.printed);
  }
  // An absolute directory is taken as it is.
  std::string abs = dataDir() + "/letters/";
  if (abs.size() <= 20) {
    watching->opened = 0;
    choose(abs, "a.txt");
    run(MAIL_MERGE);
    EXPECT_EQ(watching->jobs().back().substr(0, 13), "in the folder");
  }
}

TEST_F(MailMergeTest, AFileThatCannotBeOpenedBlanksTheNameAndAsksAgain) {
  std::filesystem::create_directory(dataDir() + "/letters");
  writeFile("locked.txt", "secret");
  std::filesystem::permissions(dataDir() + "/locked.txt", std::filesystem::perms::none);
  writeFile("good.txt", "good");
  std::vector<std::string> bad = {"missing.txt", "letters", ""};
  if (geteuid() != 0) bad.push_back("locked.txt");  // root reads it anyway
  for (const OddFile& odd : oddFiles()) {
    bad.push_back("odd" + std::to_string(bad.size()) + ".txt");
    odd.make(dataDir() + "/" + bad.back());
  }
  term().key(kEnter);
  for (const std::string& name : bad) {
    term().type(name).key(kEnter).then([&, name] {
      EXPECT_TRUE(editingName()) << name;
      EXPECT_EQ(text(13, 37, 12), std::string(12, ' ')) << name;
      EXPECT_EQ(clip(text(24, 1, 80)), std::string(36, ' ') + "Esc Exit") << name;  // no message
    });
  }
  term().type("good.txt").key(kEnter);
  run(MAIL_MERGE);
  EXPECT_EQ(calls, std::vector<std::string>{"PRNREADY"});
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->jobs()[0], "good\f\rgood\f\rgood\f\r");
}

TEST_F(MailMergeTest, AHugeFileIsRefusedWithAMessage) {
  writeFile("huge.txt", std::string((1 << 20) + 1, 'x'));
  writeFile("fits.txt", std::string(1 << 20, 'y'));
  choose("", "huge.txt");
  term().then([&] {
    EXPECT_NE(text(24, 1, 80).find("huge.txt is over 1 MB"), std::string::npos);
  });
  term().key(kEnter).then([&] { EXPECT_TRUE(editingName()); });
  term().type("fits.txt").key(kEnter);
  run(MAIL_MERGE);
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->jobs()[0].size(), 3 * ((1u << 20) + 2));
}

TEST_F(MailMergeTest, ARecallWithoutItsPatientIsSkippedAndCounted) {
  addRecalls({{77, dateOf(2, 1, 1990)}, {78, dateOf(2, 2, 1990)}});
  writeFile("name.txt", "##@1;");
  choose("", "name.txt");
  term().then([&] {
    EXPECT_EQ(text(24, 2, 78), pad("2 letters not printed: patient not in the PATIENT file - Press any key", 78));
  });
  term().key(kEnter);
  run(MAIL_MERGE);
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->jobs()[0], "Ms. ANN LEE;\f\r PAT DOE;\f\rMr. JOHN SMITH;\f\r");
}

// A patient who cannot be read now (the server is away) is not one who has
// gone: no letter of the run is printed, and the desk is told why.
TEST_F(MailMergeTest, APatientFileThatCannotBeReadPrintsNothingAndSaysWhy) {
  rt().env().setStoreFactory([] { return std::make_unique<PatientReadFailingStore>(); });
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  writeFile("a.txt", "a");
  choose("", "a.txt");
  std::string shown;
  term().then([&] { shown = text(23, 1, 80) + text(24, 1, 80); });
  term().key(kEnter);
  run(MAIL_MERGE);
  rt().env().setStoreFactory(nullptr);
  // The reason wraps onto row 23.
  EXPECT_NE(shown.find("The letters were not printed: Could not read PATIENT.DAT"), std::string::npos) << shown;
  EXPECT_NE(shown.find("at db1 cannot be reached."), std::string::npos) << shown;
  EXPECT_EQ(watching->opened, 0);
}

// PATIENT.DAT on the SQLite store, cut short by another program as the run
// reads its second patient.
class CutShortAtTheSecondPatient : public ForwardingStore {
 public:
  CutShortAtTheSecondPatient() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status open(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    path_ = path;
    return ForwardingStore::open(path, layout, pw);
  }
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    if (layout() == &patientLayout() && ++reads_ == 2 && ::truncate(path_.c_str(), 64 * 1024) != 0)
      return Status{kErrIo, "the test could not cut the file short"};
    return ForwardingStore::findEqual(key, value, out);
  }

 private:
  std::string path_;
  int reads_ = 0;
};

// The file is read through a mapping, under which the cut would have ended
// the program: the run prints nothing and says why.
TEST_F(MailMergeTest, APatientFileCutShortDuringTheRunPrintsNothingAndSaysWhy) {
  // Enough patients that the last lies far beyond the 16 pages left.
  std::vector<PatientSpec> more;
  for (int id = 10; id < 700; ++id) more.push_back({.id = id, .first = "ONE", .last = "MORE"});
  addPatients(more);
  addRecalls({{699, dateOf(2, 1, 1990)}});
  // Every file opened again on the double, and the records in PATIENT.DAT
  // itself, not in its log, once no one has it open.
  RECALLS_DAT.close();
  PATIENT_DAT.close();
  rt().env().setStoreFactory([] { return std::make_unique<CutShortAtTheSecondPatient>(); });
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  ASSERT_EQ(RECALLS_DAT.open(), kErrNone) << RECALLS_DAT.errorText();
  writeFile("a.txt", "##@1");
  choose("", "a.txt");
  std::string shown;
  term().then([&] { shown = clip(text(23, 2, 78)) + " " + clip(text(24, 2, 78)); });
  term().key(kEnter);
  run(MAIL_MERGE);
  rt().env().setStoreFactory(nullptr);
  EXPECT_NE(shown.find("The letters were not printed: Could not read PATIENT.DAT: the file changed size while it "
                       "was read; another program cut it short."),
            std::string::npos)
      << shown;
  EXPECT_EQ(watching->opened, 0);
}

TEST_F(MailMergeTest, AJobThePrinterDoesNotFinishIsReported) {
  watching->failClose = true;
  writeFile("a.txt", "a");
  choose("", "a.txt");
  term().then([&] {
    EXPECT_EQ(clip(text(24, 2, 78)), "The letters were not printed: the printer queue is gone - Press any key");
  });
  term().key(kEnter);
  run(MAIL_MERGE);
}

// Letters to a file printer on a disk that fills during the run: the file
// keeps what it held, row 24 says why, and the run after space was freed
// prints each letter once.
TEST_F(MailMergeTest, LettersOnAFullDiskLeaveThePrinterFileAsItWas) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  const std::string file = disk.path() + "/printer.out", before = "EARLIER LABEL\n\r\f";
  writeFileBytes(file, before);
  rt().setPrinter(makeFilePrinter(file));
  watching = nullptr;  // gone with the printer it was
  // Three letters of 80 KB each, where about 64 KB are left.
  writeFile("long.txt", "##@1\r\n" + std::string(80000, 'x'));
  disk.fill(64 * 1024);
  choose("", "long.txt");
  term().then([&] {
    std::string said = clip(text(23, 2, 78)) + " " + clip(text(24, 2, 78));
    EXPECT_NE(said.find("The letters were not printed: " + file + ":"), std::string::npos) << said;
    EXPECT_TRUE(said.find("No space left on device") != std::string::npos ||
                said.find("File too large") != std::string::npos)
        << said;
  });
  term().key(kEnter);
  run(MAIL_MERGE);
  EXPECT_TRUE(readFileBytes(file) == before) << "the file holds " << readFileBytes(file).size() << " bytes";

  disk.empty();
  choose("", "long.txt");
  run(MAIL_MERGE);
  std::string letters = before;
  for (const char* name : {"Ms. ANN LEE", " PAT DOE", "Mr. JOHN SMITH"})
    letters += name + ("\r\n" + std::string(80000, 'x')) + "\f\r";
  EXPECT_TRUE(readFileBytes(file) == letters) << "the file holds " << readFileBytes(file).size() << " bytes";
}

// The demo office's own letters, as vekdata demo writes them, merged over
// the recalls of the range: a letter a recall in date order, each under the
// practice's letterhead, with the patient's address block and salutation,
// no code left over, and lines a printer takes as they are.
TEST_F(MailMergeTest, TheDemoOfficesLettersPrintOneLetterPerRecall) {
  if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  TempDir made;
  std::string office = made.file("office");
  ChildRun demo = runVekdata(made.path(), {"demo", office});
  ASSERT_EQ(demo.code, 0) << demo.err;
  const struct {
    const char* name;
    const char* says;
  } letters[] = {{"RECALL.TXT", "you are now due for a check-up"}, {"REMINDER.TXT", "a friendly reminder"}};
  const struct {
    const char* name;
    const char* city;
  } addressees[] = {{"Ms. ANN LEE", "SPRINGFIELD, IL 62704-1234"},
                    {" PAT DOE", "SPRINGFIELD, IL 62704"},
                    {"Mr. JOHN SMITH", "SPRINGFIELD, IL 62704"}};
  for (const auto& letter : letters) {
    SCOPED_TRACE(letter.name);
    ASSERT_TRUE(std::filesystem::exists(office + "/" + letter.name));
    writeFile(letter.name, readFileBytes(office + "/" + letter.name));
    size_t before = watching->jobs().size();
    watching->opened = 0;
    choose("", letter.name);
    run(MAIL_MERGE);
    ASSERT_EQ(watching->jobs().size(), before + 1);
    std::string job = watching->jobs().back();

    std::vector<std::string> printed;
    for (size_t at = 0, end; (end = job.find("\f\r", at)) != std::string::npos; at = end + 2)
      printed.push_back(job.substr(at, end - at));
    ASSERT_EQ(printed.size(), 3u);
    for (size_t i = 0; i < printed.size(); ++i) {
      const std::string& text = printed[i];
      std::string name = addressees[i].name;
      EXPECT_EQ(text.find("LAKESIDE FAMILY PRACTICE\r\n"), text.find_first_not_of(' ')) << "the letterhead first";
      EXPECT_NE(text.find("\r\n" + name + "\r\n12 ELM STREET\r\n" + addressees[i].city + "\r\n"), std::string::npos)
          << text;
      EXPECT_NE(text.find("\r\nDear " + name + ",\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find(letter.says), std::string::npos);
      EXPECT_EQ(text.find('#'), std::string::npos) << "a merge code left: " << text;
      for (size_t at = 0, end; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        std::string line = text.substr(at, end - at);
        EXPECT_LE(line.size(), 72u) << line;
        for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain ASCII: " << line;
      }
    }
  }
}

TEST_F(MailMergeTest, F1ListsThePromptsKeysAndTheNameBeingTypedStays) {
  writeFile("recall.txt", "Dear ##&1\r\n");
  term().key(kEnter).type("rec");
  scriptKeyHelp(term(), "Letter file",
                {kEsc, kEnter, kDown, kTab, kUp, kShiftTab, kLeft, kRight, kHome, kEnd, kBackspace, kDel, kIns}, kEsc,
                {"Esc leaves without printing"});
  term().type("all.txt").key(kEnter);  // the help's Esc left the prompt open
  run(MAIL_MERGE);
  ASSERT_EQ(watching->jobs().size(), 1u);
  EXPECT_EQ(watching->titles(), std::vector<std::string>{"VEK_MNU recall letters (3)"});
}

}  // namespace
}  // namespace vek
