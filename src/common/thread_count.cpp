#include "common/thread_count.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "common/errors.h"

namespace msd {

unsigned threadCount(const char* value) {
  if (value == nullptr) {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
  }
  // More threads than this buys nothing and would only exhaust the process.
  constexpr unsigned long Most = 4096;
  unsigned long count = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9'; ++p) {
    count = count * 10 + static_cast<unsigned long>(*p - '0');
    if (count > Most) break;
  }
  if (p == value || *p != '\0' || count == 0 || count > Most) {
    throw MsdError(ExitUsage, "MSD_THREADS must be a positive integer of at most " +
                                  std::to_string(Most) + ", got '" + value + "'");
  }
  return static_cast<unsigned>(count);
}

unsigned threadCount() { return threadCount(std::getenv("MSD_THREADS")); }

}  // namespace msd
