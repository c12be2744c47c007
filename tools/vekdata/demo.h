// Made-up demonstration data: a practice's settings and a few hundred patients
// drawn from a fixed seed, so every run makes the same people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek {

struct DemoPatient {
  std::string record;  // a PATIENT.DAT record
  std::string memo;
};

// `count` patients whose last appointments lie in the 365 days before `today`.
std::vector<DemoPatient> demoPatients(int count, int32_t today);

}  // namespace vek
