// The record layouts of the data files, byte for byte as the files hold them.
// Field names are those of the files (APP.DATE stands for APP:DATE); the
// static_asserts below pin every size and position.
#pragma once

#include <cstddef>

#include "runtime/keyed/value_types.h"

namespace vek {

// APPOINTS.DAT: one record per day of the appointment book.
struct DailyRecord {
  Long DATE;
  Str<32> APPOINTMENT[40];  // slot 1 is APPOINTMENT[0]
  Byte AM;                  // booked slots before noon
  Byte PM;                  // booked slots from noon on
};

// PATIENT.DAT: one record per patient.
struct PatientRecord {
  Str<12> FIRST;
  Str<16> LAST;
  Str<1> SEX;
  Long DOB;
  Dec<11> ACCT_ID;
  Str<26> ADDRESS;
  Str<18> CITY;
  Str<2> STATE;
  Long ZIP;
  Long ZIP4;
  Dec<11> PHON_HOME;
  Dec<11> PHON_WORK;
  Str<30> EMPLOYMENT;
  Str<30> RELATIVE;
  Dec<11> PHON_REL;
  Str<30> REFER_NAME;
  Str<30> REFER_ADDR;
  Long LAST_APPT;
  Str<8> HABIT1;
  Str<8> HABIT2;
  Str<8> HABIT3;
  Str<40> FAMILY;
  Str<8> ALERGY_GEN;
  Str<8> ALERGY_MED;
  Long APPT_DATE;
  Dec<13> PAT_ID;
};

// RECALLS.DAT: a patient due for a recall.
struct RecallRecord {
  Dec<13> PAT_ID;
  Long DATE;  // the patient's last appointment when the recall was made
};

// LOGO.SET: the office logo and the shape of the appointment day; one record.
struct LogoRecord {
  Str<68> LOGO1;
  Str<68> LOGO2;
  Str<68> LOGO3;
  Str<68> LOGO4;
  Long DAY_START;  // time of slot 1
  Long DAY_INCR;   // minutes per slot
};

// COMM.SET: a plain 12-byte record of modem settings, numbers as text.
struct CommRecord {
  Str<5> BAUD_RATE;  // right-aligned digits
  Str<1> COM_PORT;
  Str<3> AREA_CODE;
  Str<3> DIAL_PREFIX;
};

static_assert(sizeof(DailyRecord) == 1286);
static_assert(offsetof(DailyRecord, APPOINTMENT) == 4);
static_assert(offsetof(DailyRecord, AM) == 1284);
static_assert(offsetof(DailyRecord, PM) == 1285);

static_assert(sizeof(PatientRecord) == 326);
static_assert(offsetof(PatientRecord, LAST) == 12);
static_assert(offsetof(PatientRecord, SEX) == 28);
static_assert(offsetof(PatientRecord, DOB) == 29);
static_assert(offsetof(PatientRecord, ACCT_ID) == 33);
static_assert(offsetof(PatientRecord, ADDRESS) == 39);
static_assert(offsetof(PatientRecord, CITY) == 65);
static_assert(offsetof(PatientRecord, STATE) == 83);
static_assert(offsetof(PatientRecord, ZIP) == 85);
static_assert(offsetof(PatientRecord, ZIP4) == 89);
static_assert(offsetof(PatientRecord, PHON_HOME) == 93);
static_assert(offsetof(PatientRecord, PHON_WORK) == 99);
static_assert(offsetof(PatientRecord, EMPLOYMENT) == 105);
static_assert(offsetof(PatientRecord, RELATIVE) == 135);
static_assert(offsetof(PatientRecord, PHON_REL) == 165);
static_assert(offsetof(PatientRecord, REFER_NAME) == 171);
static_assert(offsetof(PatientRecord, REFER_ADDR) == 201);
static_assert(offsetof(PatientRecord, LAST_APPT) == 231);
static_assert(offsetof(PatientRecord, HABIT1) == 235);
static_assert(offsetof(PatientRecord, HABIT2) == 243);
static_assert(offsetof(PatientRecord, HABIT3) == 251);
static_assert(offsetof(PatientRecord, FAMILY) == 259);
static_assert(offsetof(PatientRecord, ALERGY_GEN) == 299);
static_assert(offsetof(PatientRecord, ALERGY_MED) == 307);
static_assert(offsetof(PatientRecord, APPT_DATE) == 315);
static_assert(offsetof(PatientRecord, PAT_ID) == 319);

static_assert(sizeof(RecallRecord) == 11);
static_assert(offsetof(RecallRecord, DATE) == 7);

static_assert(sizeof(LogoRecord) == 280);
static_assert(offsetof(LogoRecord, LOGO2) == 68);
static_assert(offsetof(LogoRecord, LOGO3) == 136);
static_assert(offsetof(LogoRecord, LOGO4) == 204);
static_assert(offsetof(LogoRecord, DAY_START) == 272);
static_assert(offsetof(LogoRecord, DAY_INCR) == 276);

static_assert(sizeof(CommRecord) == 12);
static_assert(offsetof(CommRecord, COM_PORT) == 5);
static_assert(offsetof(CommRecord, AREA_CODE) == 6);
static_assert(offsetof(CommRecord, DIAL_PREFIX) == 9);

}  // namespace vek
