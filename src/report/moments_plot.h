#pragma once

#include <string>
#include <vector>

namespace msd {

// The pictures of the displacement moments, sized and lettered as the MSD
// plot (svg_text.h), their axes in the units that label[s] give.

// What names a plot: its title and its axes' units, as the MSD plot's
// ("time t (τ)", "σ"; "time t (steps × DT)", "length" when not known).
struct MomentsPlotText {
  std::string title;
  std::string timeLabel;
  std::string lengthUnit;
  std::string axes;  // the axes summed: "xyz"
};

// What a title says is plotted: "24 beads (3 types)", or molecules' centres.
std::string plotSubject(std::int64_t columns, bool molecules, std::size_t types);

// One curve of values per row of `times`.
struct MomentsCurve {
  std::string label;
  std::vector<double> values;
};

// alpha2(t) on a log time axis (MSD_<dataout>.ngp.svg), a curve each (all
// beads first, then each type): points of time 0 or a nan alpha2 are left
// out; the zero line of a Gaussian is drawn.
std::string alpha2Plot(const std::vector<double>& times, const std::vector<MomentsCurve>& curves,
                       const MomentsPlotText& text);

// 4 pi r^2 G_s(r, t) against r, a curve per lag (MSD_<dataout>.vanhove.svg):
// density[c][bin] over bins of `width` from 0, labelled by labels[c].
std::string vanHovePlot(const std::vector<std::vector<double>>& density, double width,
                        const std::vector<std::string>& labels, const MomentsPlotText& text);

// F_s(q, t) on a log time axis (MSD_<dataout>.fsqt.svg): a colour per q
// (qs[k], in 1/length), a line style per group (all beads solid, then each
// type); values[group][k][row]. Points of time 0 are left out.
std::string fsqtPlot(const std::vector<double>& times, const std::vector<double>& qs,
                     const std::vector<std::string>& groups,
                     const std::vector<std::vector<std::vector<double>>>& values,
                     const MomentsPlotText& text);

}  // namespace msd
