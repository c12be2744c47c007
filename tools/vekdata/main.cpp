// vekdata: makes, fills, exports and checks the data files of a data
// directory from the command line. Every failure ends with a message on
// stderr and a non-zero exit; nothing is half written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/day_history.h"
#include "data/record_csv.h"
#include "backup.h"
#include "copy.h"
#include "demo.h"
#include "demo_letters.h"
#include "history.h"
#include "keyed_files.h"
#include "modem.h"
#include "office_check.h"
#include "print_day.h"
#include "terminal_text.h"
#include "runtime/env/clock.h"
#include "runtime/base/charset.h"
#include "runtime/base/date.h"
#include "runtime/base/office_files.h"
#include "runtime/keyed/flat_file.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/env/env.h"
#include "runtime/screen/runtime.h"
#include "runtime/crypto/random_bytes.h"
#include "runtime/system/about.h"
#include "runtime/system/system_env.h"

namespace vek {
namespace {

// Printed in full by --help, and after the reason when no command or an unknown one is given. What
// runs is decided by the table in run(), so a command added there needs its lines here too.
const char kUsage[] =
    "usage: vekdata [-C DIR] COMMAND [ARGUMENTS]\n"
    "Works on the data files of the current directory, or of DIR.\n"
    "\n"
    "commands:\n"
    "  demo DIR                      make DIR with made-up settings, 300 patients, booked days,\n"
    "                                the letters RECALL.TXT and REMINDER.TXT; its VEK_COM1 is\n"
    "                                the link DIR/modem of vekdata modem\n"
    "  import-patients FILE.csv      add the patients of a CSV file to PATIENT.DAT\n"
    "  export FILE                   write every record of FILE (PATIENT.DAT, APPOINTS.DAT,\n"
    "                                RECALLS.DAT, LOGO.SET, COMM.SET) as CSV to stdout\n"
    "  export --history              write every change kept in the history of APPOINTS.DAT\n"
    "                                as CSV to stdout\n"
    "  set-logo --start HH:MM --incr MINUTES [--logo1 TEXT ... --logo4 TEXT]\n"
    "                                write LOGO.SET (logo lines not given are kept)\n"
    "  set-comm --baud N --port N --area-code AAA [--prefix PPP]\n"
    "                                write COMM.SET\n"
    "  check                         check every data file present; exit 1 on a problem\n"
    "  history YYYY-MM-DD [--slot N | --slot notes]\n"
    "                                the changes of that day (or of one slot, or of its\n"
    "                                notes): when, at which desk, and the text before and after\n"
    "  print-day YYYY-MM-DD [--all] [--to FILE]\n"
    "                                print the day sheet (booked slots, or all) on the\n"
    "                                printer of VEK_PRINTER, or append it to FILE\n"
    "  copy --to CONNECTION | --from CONNECTION\n"
    "                                move the keyed files of the directory to a database\n"
    "                                server, or back; all or nothing, never over data\n"
    "  backup DEST [--keep N]        copy every file of the office, while desks work, into a new\n"
    "                                folder DEST/vek-backup-DATE-TIME, checked; --keep N removes\n"
    "                                the oldest of these folders beyond N\n"
    "  restore SRC                   put the backup folder SRC back, once every desk has ended;\n"
    "                                what it replaces is backed up beside SRC first\n"
    "  modem [--link PATH]           a simulated Hayes modem on a pseudo-terminal linked as\n"
    "                                PATH (default: modem), for VEK_COM1; numbers ending in\n"
    "                                an even digit answer, odd ones are busy; logs to stdout\n"
    "                                until stopped or until the program that started it ends\n"
    "  --version                     show the version, the store in use and the libraries\n"
    "  --help                        show this text\n"
    "\n"
    "Text on the command line and in CSV files is in the locale's character set; the\n"
    "files hold code page 437, and a character it has not is refused.\n"
    "\n";

const char kExitCodes[] =
    "\n"
    "exit codes:\n"
    "  0  done\n"
    "  1  it failed and nothing was half written (the reason on standard error), or\n"
    "     check found a problem\n"
    "See vekdata(1).\n";

// A failure of a command: the message goes to stderr, the exit code is 1.
struct Failure {
  std::string message;
};

// Failure does not derive from std::exception, so a catch of Failure takes the refusals raised
// through this function and lets the std::runtime_error of commands such as copy and history pass
// on to main, which handles both.
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// Options of the form --name VALUE.
std::map<std::string, std::string> parseOptions(const std::vector<std::string>& args,
                                                const std::vector<std::string>& known) {
  std::map<std::string, std::string> options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (std::find(known.begin(), known.end(), name) == known.end()) fail("Unknown option " + name + ".");
    if (i + 1 >= args.size()) fail("The option " + name + " needs a value.");
    // Takes the next argument as the value whatever it looks like, so --logo1 --start stores the
    // text "--start". An option given twice keeps its last value.
    options[name] = args[++i];
  }
  return options;
}

// A text of the command line, in the locale's character set, as the files
// store it; what the files' code page cannot hold stops the command before
// `file` is changed.
std::string storedText(const std::string& option, const std::string& text, const std::string& file) {
  // After this each character is one byte, so the length limits applied later count characters: an
  // accented e that takes two bytes in UTF-8 counts once.
  std::string stored;
  if (Status s = toCodePage(text, currentEnv().textCharset(), &stored); !s.ok())
    fail(option + " \"" + text + "\": " + s.text + "; " + file + " was not changed.");
  return stored;
}

void openOrFail(KeyedFile& file) {
  if (file.open() != kErrNone) fail(file.errorText());
}

void openOrCreate(KeyedFile& file) {
  // A missing file is created and then opened in a second step. Any other error goes to the branch
  // below, so a file that exists but cannot be opened is not created over.
  if (file.open() == kErrNotFound) {
    if (file.create() != kErrNone) fail(file.errorText());
    openOrFail(file);
  } else if (file.error() != kErrNone) {
    fail(file.errorText());
  }
}

// Adds the records `next` gives, until it gives none, to `file` as one
// transaction: all of them or none.
void addAll(KeyedFile& file, void* buffer, char* memo, const std::function<const CsvRecord*()>& next) {
  // The hold opens the transaction: what add() writes up to release() stands or falls together.
  // The caller must have opened the file.
  file.hold();
  if (file.error() != kErrNone) fail(file.errorText());
  try {
    while (const CsvRecord* r = next()) {
      // add() takes the record from the file's own buffers, so `buffer` and `memo` must be the
      // ones bound to `file` and at least as large as the strings copied in. A null `memo` means
      // that no memo is copied.
      std::memcpy(buffer, r->record.data(), r->record.size());
      if (memo) std::memcpy(memo, r->memo.data(), r->memo.size());
      if (!file.add()) {
        std::string why = file.error() == kErrDuplicateKey
                              ? "a record with the same unique key (such as PAT_ID) is already in " +
                                    file.layout().fileName
                              : file.errorText();
        fail("line " + std::to_string(r->line) + ": " + why + "; nothing was imported.");
      }
    }
  } catch (const Failure&) {
    // Reached for a failed add and also when next() refuses a row, as the import does for bad CSV;
    // the rows added before it are then dropped with the hold.
    file.abandonHold();
    throw;
  }
  // The transaction is completed here and can still fail, so success is known only after this
  // second look at error().
  file.release();
  if (file.error() != kErrNone) fail(file.errorText() + " Nothing was imported.");
}

void addAll(KeyedFile& file, void* buffer, char* memo, const std::vector<CsvRecord>& records) {
  size_t at = 0;
  addAll(file, buffer, memo, [&]() { return at < records.size() ? &records[at++] : nullptr; });
}

// A CSV file read a block at a time, in UTF-8 whatever its character set,
// so that the import holds one row of it in memory whatever its size.
class CsvFile {
 public:
  CsvFile(const std::string& path, const std::string& charset) : path_(path), toUtf8_(charset) {
    std::error_code ec;
    // Asked first because on Linux fopen can open a directory for reading, and the failure would
    // show only at the first read.
    if (std::filesystem::is_directory(path, ec)) fail(path + " is a directory.");
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) fail("Cannot read " + path + ": " + std::strerror(errno) + ".");
  }
  ~CsvFile() { std::fclose(file_); }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  // Gives at most `size` bytes and keeps the rest of the block for the next call; 0 means the end
  // of the text.
  size_t read(char* buffer, size_t size) {
    // A loop, because a block can convert to no text at all, and returning 0 then would look like
    // the end.
    while (at_ == text_.size() && !ended_) {
      char raw[64 * 1024];
      size_t n = std::fread(raw, 1, sizeof raw, file_);
      if (n == 0 && std::ferror(file_))
        fail(std::string("it could not be read to its end: ") + std::strerror(errno) + "; nothing was imported.");
      // The end is an fread that gives nothing, not a short one. A file of 100000 bytes is read as
      // 65536, 34464 and 0; the last, empty piece tells the converter that no more bytes follow.
      ended_ = n == 0;
      text_.clear();
      at_ = 0;
      if (Status s = toUtf8_.convert(std::string_view(raw, n), ended_, &text_); !s.ok())
        fail(s.text + "; nothing was imported.");
    }
    size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string path_;
  FILE* file_ = nullptr;
  Utf8FromCharset toUtf8_;
  std::string text_;  // the block read last, in UTF-8
  size_t at_ = 0;
  bool ended_ = false;
};

int importPatients(const std::vector<std::string>& args) {
  if (args.size() != 1) fail("usage: vekdata import-patients FILE.csv");
  const std::string& path = args[0];
  auto bad = [](const CsvError& error) {
    fail("line " + std::to_string(error.line) + ": " + error.message + "; nothing was imported.");
  };
  // The file is in the locale's character set, as the export writes it.
  CsvFile in(path, currentEnv().textCharset());
  CsvRecords convert(patientLayout());
  CsvReader reader([&in](char* buffer, size_t size) { return in.read(buffer, size); }, convert.readerLimits());
  CsvRow row;
  CsvError error;
  // Runs a step and puts the path in front of what it refuses, since the messages raised inside
  // know only the line.
  auto named = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const Failure& f) {
      fail(path + ": " + f.message);
    }
  };
  // The header is read before the patient file is touched.
  named([&] {
    // next() gives false both at the end and on an error; failed() tells them apart, so an empty
    // file gets a message of its own.
    if (!reader.next(&row, &error)) bad(reader.failed() ? error : CsvError{1, "the file has no header line"});
    if (!convert.header(row, &error)) bad(error);
  });
  openOrCreate(PATIENT_DAT);
  int64_t imported = 0;
  CsvRecord record;
  named([&] {
    addAll(PATIENT_DAT, &PAT, PAT_OBSERV, [&]() -> const CsvRecord* {
      if (!reader.next(&row, &error)) {
        if (reader.failed()) bad(error);
        return nullptr;
      }
      if (!convert.record(row, &record, &error)) bad(error);
      ++imported;
      // The same `record` is handed out for each row. That works because addAll copies it into the
      // buffers before it asks for the next.
      return &record;
    });
  });
  std::cout << "Imported " << imported << " patients into PATIENT.DAT.\n";
  return 0;
}

// A keyed file with its global record and memo buffers.
struct BoundFile {
  KeyedFile* file;
  const void* record;
  const char* memo;
};

const BoundFile* boundFileOf(const FileLayout& layout) {
  // A file without a memo gets "" here; exportFile reads memoSize characters from it, so that size
  // must be 0 in its layout. COMM.SET has no entry because it is read as a flat file, and the
  // result for it is null.
  static const BoundFile files[] = {{&APPOINTS_DAT, &APP, APP_COMMENTS},
                                    {&PATIENT_DAT, &PAT, PAT_OBSERV},
                                    {&RECALLS_DAT, &RCL, ""},
                                    {&LOGO_SET, &LOGO, ""}};
  // Layouts are told apart by address, so `layout` must be the very object the file refers to, not
  // a copy.
  for (const BoundFile& bound : files)
    if (&bound.file->layout() == &layout) return &bound;
  return nullptr;
}

int exportFile(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--history") return exportHistory();
  if (args.size() != 1) fail("usage: vekdata export FILE | --history");
  const FileLayout* layout = layoutOfFile(args[0]);
  if (!layout) fail("Unknown data file " + args[0] + "; the files are APPOINTS.DAT, PATIENT.DAT, RECALLS.DAT, LOGO.SET and COMM.SET.");
  // The CSV is gathered whole and written after the last read, so a read error leaves no partial
  // export on stdout.
  std::string out = csvLine(csvColumns(*layout));
  if (const BoundFile* bound = boundFileOf(*layout)) {
    KeyedFile* file = bound->file;
    openOrFail(*file);
    // Each next() refills the global buffers that `bound` points to, and the row is made from them
    // before the walk moves on.
    for (KeyedWalk records = file->walk(KeyedFile::kRecordOrder); records.next();)
      out += csvLine(csvValues(*layout, std::string_view(static_cast<const char*>(bound->record), layout->recordSize),
                               std::string_view(bound->memo, layout->memoSize)));
    if (file->error() != kErrNoRecord) fail(file->errorText());
    file->close();
  } else {
    FlatFile flat;
    if (flat.open(layout->fileName, layout->recordSize) != kErrNone) fail(flat.errorText());
    std::string all;
    if (!flat.readAll(&all)) fail(flat.errorText());
    // Stops before a piece shorter than a record: with records of 12 bytes, a file of 30 gives
    // rows at 0 and 12, and the last 6 bytes are left out.
    for (size_t at = 0; at + layout->recordSize <= all.size(); at += layout->recordSize)
      out += csvLine(csvValues(*layout, std::string_view(all).substr(at, layout->recordSize), ""));
  }
  writeInLocale(out, "The export");
  return 0;
}

int32_t parseClockTime(const std::string& text) {
  int h = -1, m = -1;
  char tail = 0;
  // Exactly two conversions must succeed. In 08:123 the minutes take 12 and %c takes the 3, which
  // makes three, so the text is refused; 8:00 passes with one digit for the hour.
  if (std::sscanf(text.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
    fail("The time " + text + " is not of the form HH:MM.");
  return timeOf(h, m);
}

int parseWhole(const std::string& text, int low, int high, const std::string& what) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older error would otherwise refuse
  // a good number. `end` catches trailing text: 12x stops at the x.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    fail(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ".");
  return static_cast<int>(v);
}

std::string ownerPasswordOrFail() {
  std::string password = currentEnv().setting("VEK_OWNER_PASSWORD");
  if (password.empty())
    fail("LOGO.SET needs the owner password: set VEK_OWNER_PASSWORD in the environment or in vek.ini.");
  return password;
}

void writeLogo(const std::map<std::string, std::string>& options) {
  // Called for its check alone: without the password the command stops before LOGO.SET is opened
  // or created.
  ownerPasswordOrFail();
  openOrCreate(LOGO_SET);
  // Loads the old record into LOGO, so logo lines not given keep their text; with no record 1 the
  // buffer is cleared instead and add() makes a new record.
  bool existing = LOGO_SET.getRecord(1);
  if (!existing) LOGO_SET.clear();
  Str<68>* lines[] = {&LOGO.LOGO1, &LOGO.LOGO2, &LOGO.LOGO3, &LOGO.LOGO4};
  for (int i = 0; i < 4; ++i) {
    auto it = options.find("--logo" + std::to_string(i + 1));
    if (it == options.end()) continue;
    if (it->second.size() > 68) fail("A logo line holds at most 68 characters.");
    lines[i]->set(it->second);
  }
  // at() throws when an option is missing, so callers check for or supply both the start and the
  // slot length. LOGO keeps its values after the close, and bookDays takes the slot times from it.
  LOGO.DAY_START = parseClockTime(options.at("--start"));
  LOGO.DAY_INCR = parseWhole(options.at("--incr"), 0, 720, "The slot length in minutes");
  if (existing ? !LOGO_SET.put() : !LOGO_SET.add()) fail(LOGO_SET.errorText());
  if (!existing && LOGO_SET.position() != 1) fail("LOGO.SET holds records but no record 1; it was not changed.");
  LOGO_SET.close();
}

int setLogo(const std::vector<std::string>& args) {
  auto options = parseOptions(args, {"--start", "--incr", "--logo1", "--logo2", "--logo3", "--logo4"});
  if (!options.count("--start") || !options.count("--incr"))
    fail("usage: vekdata set-logo --start HH:MM --incr MINUTES [--logo1 TEXT ... --logo4 TEXT]");
  for (auto& [name, value] : options) value = storedText(name, value, "LOGO.SET");
  writeLogo(options);
  return 0;
}

// Writes a whole file under a temporary name and renames it into place, so a
// reader sees the old file or the new one, never a part.
void writeFileAtomically(const std::string& path, const std::string& bytes, bool mustBeNew) {
  struct stat st;
  // lstat rather than stat, so a symbolic link that points nowhere also counts as existing.
  if (mustBeNew && ::lstat(path.c_str(), &st) == 0) fail(path + " exists already; it was not changed.");
  // Beside the target, because rename and link work only within one file system; the process
  // number keeps two runs apart.
  std::string temp = path + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  int fd = openOfficeFile(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (fd < 0) fail("Cannot write " + path + ": " + std::strerror(errno) + ".");
  // The bytes are forced to disk before the file gets its name: without fsync a crash could leave
  // the new name on an empty file. A short write counts as a failure.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::fsync(fd) == 0;
  int e = errno;
  // close stands first so that it runs even when the write failed.
  ok = (::close(fd) == 0) && ok;
  // link refuses a name that has appeared since the lstat above, where rename would replace it; so
  // `mustBeNew` holds against another process too.
  if (ok) ok = mustBeNew ? ::link(temp.c_str(), path.c_str()) == 0 : ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) e = errno;
  ::unlink(temp.c_str());
  if (!ok) fail("Cannot write " + path + ": " + std::strerror(e) + ".");
}

std::string commRecord(const std::map<std::string, std::string>& options) {
  int baud = parseWhole(options.at("--baud"), 1, 99999, "The baud rate");
  int port = parseWhole(options.at("--port"), 1, 4, "The port");
  std::string area = options.at("--area-code");
  if (area.empty() || area.size() > 3 || area.find_first_not_of("0123456789") != std::string::npos)
    fail("The area code must be one to three digits.");
  std::string prefix = options.count("--prefix") ? options.at("--prefix") : "";
  if (prefix.size() > 3 || prefix.find_first_not_of("0123456789*#,") != std::string::npos)
    fail("The dial prefix holds at most three of the characters 0-9 * # and comma.");
  CommRecord comm;
  char baudText[8];
  // Right-aligned in five characters, which the limit of 99999 fits: 2400 becomes " 2400".
  // checkCommFile therefore lets leading blanks pass.
  std::snprintf(baudText, sizeof baudText, "%5d", baud);
  comm.BAUD_RATE = baudText;
  comm.COM_PORT = std::to_string(port);
  comm.AREA_CODE = area;
  comm.DIAL_PREFIX = prefix;
  // The record's bytes are the whole content of COMM.SET, with no header or line end around them.
  return std::string(reinterpret_cast<const char*>(&comm), sizeof comm);
}

int setComm(const std::vector<std::string>& args) {
  auto options = parseOptions(args, {"--baud", "--port", "--area-code", "--prefix"});
  if (!options.count("--baud") || !options.count("--port") || !options.count("--area-code"))
    fail("usage: vekdata set-comm --baud N --port N --area-code AAA [--prefix PPP]");
  for (auto& [name, value] : options) value = storedText(name, value, "COMM.SET");
  writeFileAtomically("COMM.SET", commRecord(options), false);
  return 0;
}

// A password for a new demonstration directory when none is set: random, and
// kept only in the directory's settings file.
std::string newDemoPassword() {
  const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  unsigned char random[12];
  if (!randomBytes(random, sizeof random)) fail("No random bytes for a password.");
  std::string password;
  // The terminating zero is not counted, which leaves 24 letters: a byte of 50 gives 50 % 24 = 2,
  // the letter C.
  for (unsigned char r : random) password += letters[r % (sizeof letters - 1)];
  return password;
}

// Books the demo's days as a desk saves a day, each with its history, all in
// one transaction; the slot times are those of LOGO.
void bookDays(const std::vector<DemoDay>& days) {
  // LOGO must hold the settings by now; demo calls writeLogo first, which leaves them there.
  int32_t slotTimes[kDaySlots];
  slotTimesOf(LOGO, slotTimes);
  APPOINTS_DAT.hold();
  if (APPOINTS_DAT.error() != kErrNone) fail(APPOINTS_DAT.errorText());
  for (const DemoDay& day : days) {
    DayCopy booked{DailyRecord{}, day.notes};
    std::memcpy(&booked.record, day.record.data(), sizeof booked.record);
    if (!writeDay(APPOINTS_DAT, &APP, APP_COMMENTS, nullptr, booked, slotTimes)) {
      // Taken before the hold is abandoned, so that the reason reported is that of the day that
      // failed.
      std::string why = APPOINTS_DAT.errorText();
      APPOINTS_DAT.abandonHold();
      fail(why + " No day was booked.");
    }
  }
  APPOINTS_DAT.release();
  if (APPOINTS_DAT.error() != kErrNone) fail(APPOINTS_DAT.errorText() + " No day was booked.");
}

int demo(const std::vector<std::string>& args) {
  if (args.size() != 1) fail("usage: vekdata demo DIR");
  const std::string& dir = args[0];
  std::error_code ec;
  // The directory is the office's alone: 0700, or 2770 with the group of a
  // shared parent, whatever the umask.
  std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  // A plain name such as "office" has no parent part, and create_directories is then not asked to
  // make an empty path.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) fail("Cannot make " + dir + ": " + ec.message() + ".");
  // A directory that exists is accepted; what may not exist are the files looked for below.
  if (int e = makeOfficeDirectory(dir); e != 0 && e != EEXIST) fail("Cannot make " + dir + ": " + std::strerror(e) + ".");
  // From here on the file names are relative to the new directory, and `dir` as typed serves only
  // the messages.
  if (::chdir(dir.c_str()) != 0) fail("Cannot enter " + dir + ": " + std::strerror(errno) + ".");
  std::vector<DemoLetter> letters = demoLetters();
  std::vector<std::string> flatFiles = {"COMM.SET", kSettingsFileName};
  for (const DemoLetter& letter : letters) flatFiles.push_back(letter.fileName);
  // These names and the keyed files are looked for before the first file is written, so a refusal
  // leaves an existing office as it was.
  for (const std::string& name : flatFiles) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) fail(dir + " already holds " + name + "; demo makes a new data directory.");
  }
  // The keyed files may be on a database server, so they are looked for in the store and not in
  // the directory.
  for (const FileLayout* layout : allLayouts())
    if (layout != &commLayout() && keyedFilePresent(*layout))
      fail((databaseSetting().empty() ? dir : std::string("The database")) + " already holds " + layout->fileName +
           "; demo makes a new data directory.");
  // From the environment only: a vek.ini where the tool was started belongs
  // to another office.
  const char* fromEnvironment = rt().env().variable("VEK_OWNER_PASSWORD");
  std::string password = fromEnvironment && *fromEnvironment ? fromEnvironment : newDemoPassword();
  // The settings file has one setting a line, so a line break in the password would cut it and
  // begin another line.
  if (password.find_first_of("\r\n") != std::string::npos) fail("The owner password cannot hold a line break.");
  // The demo's modem is the simulated one (vekdata modem), on a link in the
  // directory: no demo dials through a real serial port.
  std::string modemLink = (std::filesystem::current_path(ec) / "modem").string();
  if (ec) fail("Cannot tell the path of " + dir + ": " + ec.message() + ".");
  if (modemLink.find_first_of("\r\n") != std::string::npos) fail("The path of " + dir + " holds a line break.");
  // The settings come first: they are loaded right after, and writeLogo refuses to run without an
  // owner password.
  writeFileAtomically(kSettingsFileName,
                      "# Settings of this data directory.\nVEK_OWNER_PASSWORD=" + password +
                          "\n# The simulated modem: vekdata -C DIR modem makes this link.\nVEK_COM1=" + modemLink + "\n",
                      true);
  currentEnv().loadSettingsFile(".");
  currentEnv().setOwnerPassword(password);

  writeLogo({{"--start", "08:00"},
             {"--incr", "15"},
             {"--logo1", kDemoLogo[0]},
             {"--logo2", kDemoLogo[1]},
             {"--logo3", kDemoLogo[2]},
             {"--logo4", kDemoLogo[3]}});
  writeFileAtomically("COMM.SET", commRecord({{"--baud", "2400"}, {"--port", "1"}, {"--area-code", "555"}}), true);
  for (const DemoLetter& letter : letters) writeFileAtomically(letter.fileName, letter.text, true);

  int32_t today = rt().env().clock().today();
  std::vector<DemoPatient> patients = demoPatients(300, today);
  std::vector<CsvRecord> records;
  for (const DemoPatient& p : patients) records.push_back(CsvRecord{0, p.record, p.memo});
  openOrCreate(PATIENT_DAT);
  addAll(PATIENT_DAT, &PAT, PAT_OBSERV, records);
  PATIENT_DAT.close();
  // The day starts at 8:00 in slots of 15 minutes, so noon is slot 17.
  std::vector<DemoDay> days = demoDays(patients, today, 14, 17);
  openOrCreate(APPOINTS_DAT);
  bookDays(days);
  APPOINTS_DAT.close();
  std::cout << "Made " << dir << " with LOGO.SET, COMM.SET, vek.ini, " << records.size()
            << " patients in PATIENT.DAT, " << days.size() << " booked days in APPOINTS.DAT and the letters";
  for (const DemoLetter& letter : letters) std::cout << " " << letter.fileName;
  std::cout << ".\n";
  return 0;
}

std::vector<std::string> checkCommFile(const std::string& name) {
  FlatFile file;
  if (file.open(name, sizeof(CommRecord)) != kErrNone) return {file.errorText()};
  struct stat st;
  ::stat(name.c_str(), &st);
  std::vector<std::string> problems;
  if (st.st_size != static_cast<off_t>(sizeof(CommRecord)))
    problems.push_back(name + " holds " + std::to_string(st.st_size) + " bytes, not 12.");
  CommRecord comm;
  if (file.records() >= 1 && file.get(1, &comm)) {
    std::string baud = comm.BAUD_RATE.text(), port = comm.COM_PORT.text();
    auto numeric = [](const std::string& s) {
      // Blanks in front are allowed and blanks alone are not: " 2400" passes, "24 00" and an empty
      // field fail.
      size_t b = s.find_first_not_of(' ');
      return b != std::string::npos && s.find_first_not_of("0123456789", b) == std::string::npos;
    };
    if (!numeric(baud)) problems.push_back(name + ": the baud rate \"" + baud + "\" is not a number.");
    if (!numeric(port)) problems.push_back(name + ": the port \"" + port + "\" is not a number.");
  }
  return problems;
}

int check(const std::vector<std::string>& args) {
  if (!args.empty()) fail("usage: vekdata check");
  int present = 0, bad = 0;
  for (const FileLayout* layout : allLayouts()) {
    std::vector<std::string> problems;
    // Asked even when the file itself is absent, since a create cut short can leave just its
    // temporary file.
    for (const std::string& temp : rt().env().newStore()->leftovers(layout->fileName))
      problems.push_back(temp + " is left from a create that was interrupted; it can be deleted.");
    struct stat st;
    // COMM.SET is a plain file of the directory on either store; the others are asked of the
    // store.
    bool exists = layout == &commLayout() ? ::stat(layout->fileName.c_str(), &st) == 0 : keyedFilePresent(*layout);
    if (!exists && problems.empty()) continue;
    // A leftover alone counts as present too, so it is reported as a problem instead of ending in
    // the message that there is nothing to check.
    ++present;
    if (exists) {
      std::vector<std::string> found = layout == &commLayout() ? checkCommFile(layout->fileName)
                                                               : rt().env().newStore()->check(layout->fileName, *layout);
      problems.insert(problems.end(), found.begin(), found.end());
    }
    if (problems.empty()) {
      std::cout << layout->fileName << ": ok\n";
    } else {
      ++bad;
      for (const std::string& p : problems) std::cout << layout->fileName << ": " << terminalText(p) << "\n";
    }
  }
  if (present == 0) fail("No data files here to check.");
  std::vector<std::string> whole = officeWholenessProblems();
  for (const std::string& p : whole) std::cout << "office: " << terminalText(p) << "\n";
  // The office counts as one more file with problems. The warnings after it are printed but do not
  // change the exit code.
  if (!whole.empty()) ++bad;
  for (const std::string& w : accessWarnings()) std::cout << "warning: " << terminalText(w) << "\n";
  return bad == 0 ? 0 : 1;
}

int run(std::vector<std::string> args) {
  if (args.size() >= 2 && args[0] == "-C") {
    // Done before the environment is made, so that relative paths, those in the arguments
    // included, start from DIR.
    if (::chdir(args[1].c_str()) != 0) fail("Cannot enter " + args[1] + ": " + std::strerror(errno) + ".");
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) fail(std::string("No command given.\n") + kUsage);
  std::string command = args[0];
  args.erase(args.begin());
  // Answered before the environment is made, so the help also appears where that would fail.
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage << kSettingsHelp << kExitCodes;
    return 0;
  }
  std::unique_ptr<Env> env;
  Status made = makeSystemEnv(&env, "vekdata");
  // Comes before the check of `made`: the version is shown even when the environment failed, with
  // the reason passed along.
  if (command == "--version" && args.empty()) {
    std::cout << versionText("vekdata", env.get(), made.text);
    return 0;
  }
  if (!made.ok()) fail(made.text);
  rt().setEnv(std::move(env));
  // Each entry gets the arguments after its name and returns the exit code; check returns 1 for
  // problems it found, while a command that cannot go on throws.
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
      {"demo", demo},       {"import-patients", importPatients}, {"export", exportFile},
      {"set-logo", setLogo}, {"set-comm", setComm},              {"check", check},
      {"print-day", printDay}, {"copy", copyFiles},        {"modem", modem},
      {"history", showHistory}, {"backup", backupCommand}, {"restore", restoreCommand}};
  auto it = commands.find(command);
  if (it == commands.end()) fail("Unknown command " + command + ".\n" + kUsage);
  return it->second(args);
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// Every refusal goes to the office's log as well as to stderr.
int refused(const std::string& message) {
  // A failure before setEnv, such as a bad -C directory, has no environment and so no log. The log
  // gets the message as it is, the terminal its terminalText form.
  if (hasCurrentEnv()) currentEnv().log().failure(message);
  std::fprintf(stderr, "vekdata: %s\n", terminalText(message).c_str());
  return 1;
}

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
  try {
    // The program name is left off, so the first argument run() sees is -C or the command.
    return vek::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vek::Failure& f) {
    return vek::refused(f.message);
  } catch (const std::exception& e) {
    return vek::refused(e.what());
  }
}
