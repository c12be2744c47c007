// The global values every procedure shares, with their initial values.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// Mode of the record being edited: 1 new (will be added), 2 existing (will be changed).
extern int16_t ACTION;
// Name shown by the dialer, always 29 characters (blank-padded); setDialName keeps it so.
extern std::string DIAL_NAME;
// Telephone number for the dialer, up to 11 digits.
extern int64_t DIAL_PHONE;
// The recall date range; 0 until chosen.
extern int32_t FROM_DATE;
extern int32_t TO_DATE;

void setDialName(const std::string& name);
// Back to the initial values (tests; a real run starts with them).
void resetGlobals();

}  // namespace vek
