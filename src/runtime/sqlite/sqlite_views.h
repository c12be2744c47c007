// The read-only views of a data file for report writers (ViewDef in
// view_def.h), of its records and of the tables it keeps beside them, rendered in SQLite's own SQL: every field decoded from the
// record bytes in the view itself (code page 437 through the table
// vek_cp437 kept in the file, packed decimal and little-endian numbers by
// arithmetic on hex(), day numbers through date()), so that the stock
// sqlite3 shell reads them with nothing loaded.
//
// A view that reads another file (the slot times of LOGO.SET beside
// APPOINTS.DAT, the patients' names beside RECALLS.DAT) cannot reach it from
// inside a view, which may name only its own database; so the file keeps a
// copy of the records it needs, vek_copy_<file>(key, record), taken at every
// open of the file and kept current at every write by triggers of the
// connection, which attaches the other file read-only.
#pragma once

#include <string>

#include "runtime/keyed/file_layout.h"

struct sqlite3;

namespace vek {

// The version of the views; a file whose meta row 'views' is another gets
// them made again at its next open.
constexpr const char* kSqliteViewsVersion = "2";

// The statements that make the views of `layout` and what they read (a
// file's schema, in its creating transaction, or on an older file).
std::string sqliteViewSchema(const FileLayout& layout);

// Makes the views in an existing file when it has none of this version:
// 0, or SQLite's error.
int refreshSqliteViews(sqlite3* db, const FileLayout& layout);

// How an add given the record beside it (StoredRecord::beside) writes that
// one to the copy, in place of the trigger reading the other file for it.
struct GivenCopy {
  std::string sql;    // ?1 the value of ownField as its key column holds it, ?2 the record; empty: no copy kept
  int ownField = -1;  // in the file's layout
};

// For an open file at `path`: attaches the files its views read, fills the
// copies and installs the triggers that keep them current. Nothing when the
// other file is missing or not ours; the views then show no values from it.
// The add trigger stands aside while `*copyGiven` is true: the store then
// writes the copy of the record given with the add by the GivenCopy returned.
GivenCopy attachViewSources(sqlite3* db, const std::string& path, const FileLayout& layout, const bool* copyGiven);

}  // namespace vek
