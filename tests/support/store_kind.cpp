/*
 * Switches the shared Env between keyed stores by installing a store factory for the chosen kind,
 * and clears the data that earlier tests left in the memory and server stores.
 */
#include "support/store_kind.h"

#include <memory>

#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"
#include "support/memory_store.h"
#include "support/pg_cluster.h"

namespace vek {

void useStore(StoreKind kind) {
  // Drops an earlier test's factory first; Sqlite has no branch below and relies on this reset
  // alone.
  rt().env().setStoreFactory(nullptr);
  if (kind == StoreKind::Memory) {
    rt().env().setStoreFactory([] { return std::make_unique<MemoryStore>(); });
  } else if (kind == StoreKind::Postgres) {
    VEK_NEED_PG();
    StoreFactory factory;  // chosen by the setting's value, as an office would
    std::string error = storeNamed(rt().env(), PgCluster::get().conninfo(), &factory).text;
    rt().env().setStoreFactory(factory);
    // A failed ASSERT_TRUE leaves only this function, so the caller's body runs on unless it
    // checks.
    ASSERT_TRUE(error.empty()) << error;
  }
}

void emptyStore(StoreKind kind) {
  if (kind == StoreKind::Memory) MemoryStore::dropAll();
  if (kind == StoreKind::Postgres) PgCluster::get().wipe();
}

std::string storeName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Sqlite ? "Sqlite" : (info.param == StoreKind::Memory ? "Memory" : "Postgres");
}

}  // namespace vek
