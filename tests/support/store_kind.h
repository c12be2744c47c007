// The stores a suite runs its keyed files on, one test body on each: the
// SQLite files of the data directory, the memory double and the private
// PostgreSQL server.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vek {

enum class StoreKind { Sqlite, Memory, Postgres };

// Points the test Env's keyed files at `kind`. Without a server the test is
// skipped (failed under CI): the caller checks IsSkipped() after it.
void useStore(StoreKind kind);

// Empties the memory store or the server; SQLite files are the caller's.
void emptyStore(StoreKind kind);

// The parameter's name in the test's name: Sqlite, Memory or Postgres.
std::string storeName(const ::testing::TestParamInfo<StoreKind>& info);

}  // namespace vek
