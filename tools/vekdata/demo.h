// Made-up demonstration data: a practice's settings, a few hundred patients
// drawn from a fixed seed, so every run makes the same people, and a few days
// booked with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek {

// The made-up practice: its telephone, and its four logo lines as LOGO.SET
// holds them and its letters print them.
inline constexpr const char* kDemoTelephone = "(555) 555-0100";
inline constexpr std::array<const char*, 4> kDemoLogo = {
    "LAKESIDE FAMILY PRACTICE", "Dr. A. Example and Dr. B. Sample", "1200 Harbor Road, Springfield IL 62701",
    "Telephone (555) 555-0100"};

struct DemoPatient {
  std::string record;  // a PATIENT.DAT record
  std::string memo;
};

// `count` patients whose last appointments lie in the 365 days before `today`.
std::vector<DemoPatient> demoPatients(int count, int32_t today);

struct DemoDay {
  std::string record;  // an APPOINTS.DAT record
  std::string notes;
};

// The working days (Monday to Friday) among the `count` days from `today` on,
// each with some of `patients` booked into its 40 slots; the slots before
// `noonSlot` count as the morning's.
std::vector<DemoDay> demoDays(const std::vector<DemoPatient>& patients, int32_t today, int count, int noonSlot);

}  // namespace vek
