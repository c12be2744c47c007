// The layouts of the data files, built from the record structs so that the
// positions the keyed-file service uses are the ones the compiler lays out.
#include "data/data_files.h"

#include <cstring>
#include <stdexcept>
#include <strings.h>

#include "data/day_history.h"

namespace vek {

// The KeyedFile objects at the end are bound to these buffers, so the buffers stay defined above
// them: globals of one source file that need run-time construction are constructed in the order of
// their definitions.
DailyRecord APP;
PatientRecord PAT;
RecallRecord RCL;
LogoRecord LOGO;
CommRecord COMM_SET;
char APP_COMMENTS[kAppCommentsSize];
char PAT_OBSERV[kPatObservSize];

namespace {

// Collects a FileLayout through chained calls, each returning the builder. Fields come before the
// keys that name them, because key() turns names into positions among the fields added so far.
class LayoutBuilder {
 public:
  LayoutBuilder(const char* fileName, const char* prefix, int recordSize) {
    layout_.fileName = fileName;
    layout_.prefix = prefix;
    layout_.recordSize = recordSize;
  }
  // `size` is that of one element and `elements` how often it repeats; `digits` is passed for
  // decimals only.
  LayoutBuilder& field(const char* name, FieldType type, size_t offset, size_t size, int elements = 1,
                       int digits = 0) {
    layout_.fields.push_back(
        FieldDef{name, type, static_cast<int>(offset), static_cast<int>(size), elements, digits});
    return *this;
  }
  LayoutBuilder& memo(const char* name, int size) {
    layout_.memoName = name;
    layout_.memoSize = size;
    return *this;
  }
  // Components keep the order given. In the patient layout LAST, ACCT_ID and PAT_ID become the
  // field indexes 1, 4 and 25.
  LayoutBuilder& key(const char* name, std::initializer_list<const char*> components, bool unique) {
    KeyDef key{name, {}, unique};
    for (const char* c : components) key.components.push_back(fieldIndex(c));
    layout_.keys.push_back(std::move(key));
    return *this;
  }
  LayoutBuilder& sideTable(const SideTable& table) {
    layout_.sideTables.push_back(table);
    return *this;
  }
  LayoutBuilder& ownerProtected() {
    layout_.ownerProtected = true;
    return *this;
  }
  // Moves the layout out, so this is the last call on a builder.
  FileLayout build() { return std::move(layout_); }

 private:
  int fieldIndex(const char* name) const {
    for (size_t i = 0; i < layout_.fields.size(); ++i)
      if (layout_.fields[i].name == name) return static_cast<int>(i);
    // A misspelt component is found only when the layout is first built. For the files with a
    // KeyedFile below that is at the latest during static initialization, where an exception that
    // leaves an initializer ends the program.
    throw std::logic_error(std::string("no field ") + name + " in " + layout_.fileName);
  }
  FileLayout layout_;
};

// These macros expand to the arguments of field(). The member's own name becomes the field's name,
// so renaming a struct member renames the field and must be followed in the key() calls.
#define VEK_STR(R, F) #F, FieldType::String, offsetof(R, F), sizeof(R::F)
#define VEK_NUM(R, F, T) #F, FieldType::T, offsetof(R, F), sizeof(R::F)
#define VEK_DEC(R, F) #F, FieldType::Decimal, offsetof(R, F), sizeof(R::F), 1, decltype(R::F)::digits()

// APPOINTMENT is spelled out because the macros would give the size of the whole array instead of
// one of its 40 elements. DATE_KEY is not unique, so it does not itself rule out two records of
// one date.
FileLayout makeDailyLayout() {
  using R = DailyRecord;
  return LayoutBuilder("APPOINTS.DAT", "APP", sizeof(R))
      .field(VEK_NUM(R, DATE, Date))
      .field("APPOINTMENT", FieldType::String, offsetof(R, APPOINTMENT), sizeof(Str<32>), 40)
      .field(VEK_NUM(R, AM, Byte))
      .field(VEK_NUM(R, PM, Byte))
      .memo("COMMENTS", kAppCommentsSize)
      .key("DATE_KEY", {"DATE"}, false)
      .sideTable(historyTable())
      .build();
}

// The keys stand in the order of PAT_PAT_KEY to PAT_A1_KEY (0 to 3), which index them; a key
// inserted between them would shift those constants. PAT_ID closes NAME_KEY and ACCT_KEY, which
// keeps their values distinct for patients who share a name or an account.
FileLayout makePatientLayout() {
  using R = PatientRecord;
  return LayoutBuilder("PATIENT.DAT", "PAT", sizeof(R))
      .field(VEK_STR(R, FIRST))
      .field(VEK_STR(R, LAST))
      .field(VEK_STR(R, SEX))
      .field(VEK_NUM(R, DOB, Date))
      .field(VEK_DEC(R, ACCT_ID))
      .field(VEK_STR(R, ADDRESS))
      .field(VEK_STR(R, CITY))
      .field(VEK_STR(R, STATE))
      .field(VEK_NUM(R, ZIP, Long))
      .field(VEK_NUM(R, ZIP4, Long))
      .field(VEK_DEC(R, PHON_HOME))
      .field(VEK_DEC(R, PHON_WORK))
      .field(VEK_STR(R, EMPLOYMENT))
      .field(VEK_STR(R, RELATIVE))
      .field(VEK_DEC(R, PHON_REL))
      .field(VEK_STR(R, REFER_NAME))
      .field(VEK_STR(R, REFER_ADDR))
      .field(VEK_NUM(R, LAST_APPT, Date))
      .field(VEK_STR(R, HABIT1))
      .field(VEK_STR(R, HABIT2))
      .field(VEK_STR(R, HABIT3))
      .field(VEK_STR(R, FAMILY))
      .field(VEK_STR(R, ALERGY_GEN))
      .field(VEK_STR(R, ALERGY_MED))
      .field(VEK_NUM(R, APPT_DATE, Date))
      .field(VEK_DEC(R, PAT_ID))
      .memo("OBSERV", kPatObservSize)
      .key("PAT_KEY", {"PAT_ID"}, true)
      .key("NAME_KEY", {"LAST", "ACCT_ID", "PAT_ID"}, true)
      .key("ACCT_KEY", {"ACCT_ID", "PAT_ID"}, true)
      .key("A1_KEY", {"ACCT_ID"}, false)
      .build();
}

// Many recalls may share a date, but PAT_KEY is unique, so a patient has one recall at most. The
// key order matches RCL_RCL_KEY and RCL_PAT_KEY.
FileLayout makeRecallLayout() {
  using R = RecallRecord;
  return LayoutBuilder("RECALLS.DAT", "RCL", sizeof(R))
      .field(VEK_DEC(R, PAT_ID))
      .field(VEK_NUM(R, DATE, Date))
      .key("RCL_KEY", {"DATE"}, false)
      .key("PAT_KEY", {"PAT_ID"}, true)
      .build();
}

FileLayout makeLogoLayout() {
  using R = LogoRecord;
  return LayoutBuilder("LOGO.SET", "", sizeof(R))
      .field(VEK_STR(R, LOGO1))
      .field(VEK_STR(R, LOGO2))
      .field(VEK_STR(R, LOGO3))
      .field(VEK_STR(R, LOGO4))
      .field(VEK_NUM(R, DAY_START, Time))
      .field(VEK_NUM(R, DAY_INCR, Long))
      .ownerProtected()
      .build();
}

FileLayout makeCommLayout() {
  using R = CommRecord;
  return LayoutBuilder("COMM.SET", "", sizeof(R))
      .field(VEK_STR(R, BAUD_RATE))
      .field(VEK_STR(R, COM_PORT))
      .field(VEK_STR(R, AREA_CODE))
      .field(VEK_STR(R, DIAL_PREFIX))
      .build();
}

}  // namespace

// Each layout is built on the first call and then lives at a fixed address, so it is ready even
// for a global in another source file that is initialized earlier.
const FileLayout& dailyLayout() {
  static const FileLayout layout = makeDailyLayout();
  return layout;
}
const FileLayout& patientLayout() {
  static const FileLayout layout = makePatientLayout();
  return layout;
}
const FileLayout& recallLayout() {
  static const FileLayout layout = makeRecallLayout();
  return layout;
}
const FileLayout& logoLayout() {
  static const FileLayout layout = makeLogoLayout();
  return layout;
}
const FileLayout& commLayout() {
  static const FileLayout layout = makeCommLayout();
  return layout;
}

const std::vector<const FileLayout*>& allLayouts() {
  static const std::vector<const FileLayout*> layouts = {&dailyLayout(), &patientLayout(), &recallLayout(),
                                                         &logoLayout(), &commLayout()};
  return layouts;
}

// The lengths are compared first, so "logo.set" finds LOGO.SET while "LOGO" alone finds nothing;
// strncasecmp over the shorter length would accept it.
const FileLayout* layoutOfFile(std::string_view fileName) {
  for (const FileLayout* layout : allLayouts())
    if (layout->fileName.size() == fileName.size() &&
        strncasecmp(layout->fileName.data(), fileName.data(), fileName.size()) == 0)
      return layout;
  return nullptr;
}

KeyedFile APPOINTS_DAT(dailyLayout(), &APP, APP_COMMENTS);
KeyedFile PATIENT_DAT(patientLayout(), &PAT, PAT_OBSERV);
KeyedFile RECALLS_DAT(recallLayout(), &RCL);
KeyedFile LOGO_SET(logoLayout(), &LOGO);

}  // namespace vek
