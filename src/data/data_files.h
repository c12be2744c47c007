// The data files of the system: their layouts and keys, the global record and
// memo buffers the procedures share, and the file objects bound to them.
#pragma once

#include <string_view>
#include <vector>

#include "data/records.h"
#include "runtime/keyed/file_layout.h"
#include "runtime/keyed/keyed_file.h"

namespace vek {

// Record buffers, named by their file's field prefix.
extern DailyRecord APP;
extern PatientRecord PAT;
extern RecallRecord RCL;
extern LogoRecord LOGO;
extern CommRecord COMM_SET;

// Memo buffers.
constexpr int kAppCommentsSize = 1260;
constexpr int kPatObservSize = 156;
extern char APP_COMMENTS[kAppCommentsSize];
extern char PAT_OBSERV[kPatObservSize];

// Keyed files, each bound to its buffers. COMM.SET is a plain file (flat_file.h).
extern KeyedFile APPOINTS_DAT;
extern KeyedFile PATIENT_DAT;
extern KeyedFile RECALLS_DAT;
extern KeyedFile LOGO_SET;

// Keys, as indexes into each layout's keys.
constexpr int APP_DATE_KEY = 0;
constexpr int PAT_PAT_KEY = 0;
constexpr int PAT_NAME_KEY = 1;
constexpr int PAT_ACCT_KEY = 2;
constexpr int PAT_A1_KEY = 3;
constexpr int RCL_RCL_KEY = 0;
constexpr int RCL_PAT_KEY = 1;

const FileLayout& dailyLayout();    // APPOINTS.DAT
const FileLayout& patientLayout();  // PATIENT.DAT
const FileLayout& recallLayout();   // RECALLS.DAT
const FileLayout& logoLayout();     // LOGO.SET
const FileLayout& commLayout();     // COMM.SET (plain, no keys)

// Every layout, and the one of a file name (any letter case); null if none.
const std::vector<const FileLayout*>& allLayouts();
const FileLayout* layoutOfFile(std::string_view fileName);

}  // namespace vek
