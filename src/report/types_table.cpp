#include "report/types_table.h"

#include "common/number_format.h"

namespace msd {

std::string typesTable(const TypeMeans& means, TimeAxis time) {
  std::string out = "#time";
  for (const std::int64_t type : means.types) {
    out += " type_";
    appendInteger(out, type);
  }
  out += '\n';
  for (std::int32_t r = 0; r < means.lags; ++r) {
    appendReal(out, time.at(means.lagList[static_cast<std::size_t>(r)]));
    for (std::size_t t = 0; t < means.types.size(); ++t) {
      out += ' ';
      appendReal(out, means.of(t)[r]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace msd
