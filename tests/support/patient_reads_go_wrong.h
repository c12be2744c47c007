// PATIENT.DAT on the SQLite store, except that once a test arms a fault its
// reads go wrong as a store's reads may after a cut connection: each read
// answered with another patient's record (a reply meant for another request,
// a batch read before a reconnect), or every read failing from the Nth on (a
// connection cut midway through what a screen reads).
#pragma once

#include <memory>

#include "data/data_files.h"
#include "runtime/sqlite/sqlite_store.h"
#include "support/forwarding_store.h"

namespace vek {

class PatientReadsGoWrong : public ForwardingStore {
 public:
  enum class Fault { None, AnotherPatient, Fails };
  static inline Fault fault = Fault::None;
  static inline int readsBeforeFault = 0;  // reads of PATIENT.DAT that still go right once armed
  static inline const char* const kFailure =
      "Could not read PATIENT.DAT: the database server at db1 cannot be reached.";

  static void arm(Fault f, int after = 0) {
    fault = f;
    readsBeforeFault = after;
  }
  static void disarm() { fault = Fault::None; }

  PatientReadsGoWrong() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}

  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    return wrong(ForwardingStore::findEqual(key, value, out), out);
  }
  Status read(int64_t number, StoredRecord* out) override { return wrong(ForwardingStore::read(number, out), out); }
  Status step(int key, Direction d, const KeyPosition* from, StoredRecord* out, KeyPosition* at) override {
    Status s = ForwardingStore::step(key, d, from, out, at);
    if (!faulty() || !s.ok()) return s;
    if (fault == Fault::Fails) return Status{kErrIo, kFailure};
    KeyPosition reached = *at;  // one record further than asked
    return ForwardingStore::step(key, d, &reached, out, at);
  }
  // Walks go through step(), so that they go wrong alike.
  std::unique_ptr<StoreCursor> scan(int key, Direction d, const KeyPosition* from) override {
    if (layout() != &patientLayout()) return ForwardingStore::scan(key, d, from);
    return KeyedStore::scan(key, d, from);
  }

 private:
  bool faulty() {
    if (fault == Fault::None || layout() != &patientLayout()) return false;
    return readsBeforeFault-- <= 0;
  }
  // Another record than the one read: the next by number, else the one before.
  Status wrong(Status s, StoredRecord* out) {
    if (!faulty() || !s.ok()) return s;
    if (fault == Fault::Fails) return Status{kErrIo, kFailure};
    const int64_t asked = out->number;
    if (ForwardingStore::stepByNumber(Direction::Forward, &asked, out).ok()) return s;
    return ForwardingStore::stepByNumber(Direction::Backward, &asked, out);
  }
};

}  // namespace vek
