// A CUPS print queue as the printer, spoken to through libcups with a time
// limit on every request, so a print server that does not answer makes the
// printer "not ready" instead of stopping the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/env/env.h"

namespace vek {

// How a report reaches the queue: its exact bytes (a raw queue, the printer
// takes what the program sends) or text that the queue's driver lays out.
enum class CupsFormat { ByQueue, Raw, Text };

// What a queue's attributes say, and the PC status bits with the reason they
// give (kept apart from libcups so that every state can be tried).
struct QueueAttributes {
  std::string name;
  int state = 3;          // printer-state: 3 idle, 4 processing, 5 stopped
  bool accepting = true;  // printer-is-accepting-jobs
  std::string reasons;    // printer-state-reasons, comma-separated keywords
};
struct QueueStatus {
  uint8_t ah;
  std::string why;  // empty when ready
};
QueueStatus queueStatus(const QueueAttributes& queue);

// `queue` ("QUEUE" or "QUEUE/INSTANCE") empty: the default destination as lp
// finds it (LPDEST, PRINTER, lpoptions -d, else the server's). Every job
// carries the options lpoptions keeps for its destination.
std::unique_ptr<Printer> makeCupsPrinter(Env& env, std::string queue, CupsFormat format);

}  // namespace vek
