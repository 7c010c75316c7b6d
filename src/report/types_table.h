#pragma once

#include <string>

#include "common/time_axis.h"
#include "report/type_means.h"

namespace msd {

// The text of MSD_<dataout>.types: a first line "#time type_1 type_2 ..."
// naming the columns, then per row (lag) the time and each type's mean MSD in
// increasing type order, in the table's %g form.
std::string typesTable(const TypeMeans& means, TimeAxis time);

}  // namespace msd
