#include "report/moments_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/number_format.h"
#include "report/svg_text.h"

namespace msd {
namespace {

constexpr double Width = SlideWidth, Height = SlideHeight;
constexpr double Left = SlideLeft, Right = SlideRight, Top = SlideTop, Bottom = SlideBottom;
constexpr int MarkedPoints = 40;

// The line styles of the groups of a plot: all beads solid, then each type.
constexpr const char* Dashes[] = {"", "8 5", "2 4", "12 4 2 4", "4 4"};

// A linear axis over [lo, hi], widened to a round step with about 6 ticks.
struct LinearAxis {
  double low, high, from, to, step;
  double at(double v) const { return from + (v - low) / (high - low) * (to - from); }
};

LinearAxis linearAxis(double lo, double hi, double from, double to) {
  if (!(hi > lo)) {
    lo -= 0.5;
    hi += 0.5;
  }
  const double raw = (hi - lo) / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = power * (raw / power < 2 ? 2 : raw / power < 5 ? 5 : 10);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, from, to, step};
}

struct Curve {
  std::vector<double> x, y;
  std::string color, dash;
};

struct Entry {
  std::string label, color, dash;
};

// The x axis: logarithmic (times) or linear (lengths).
struct XAxis {
  bool log;
  LogAxis logs;
  LinearAxis linear;
  double at(double v) const { return log ? logs.at(v) : linear.at(v); }
};

std::string line(double x1, double y1, double x2, double y2, const std::string& more = "") {
  return "<line x1=\"" + svgNumber(x1) + "\" y1=\"" + svgNumber(y1) + "\" x2=\"" + svgNumber(x2) +
         "\" y2=\"" + svgNumber(y2) + "\"" + more + "/>\n";
}

std::string plot(const std::vector<Curve>& curves, const std::vector<Entry>& legend, const XAxis& x,
                 const LinearAxis& y, const std::string& title, const std::string& xTitle,
                 const std::string& yTitle, bool zeroLine, bool empty) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(Width) + "\" height=\"" +
      svgNumber(Height) + "\" viewBox=\"0 0 " + svgNumber(Width) + " " + svgNumber(Height) +
      "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"" + svgNumber(SlideFont) +
      "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "<defs><clipPath id=\"area\"><rect x=\"" + svgNumber(Left) + "\" y=\"" + svgNumber(Top) +
      "\" width=\"" + svgNumber(Width - Left - Right) + "\" height=\"" + svgNumber(Height - Top - Bottom) +
      "\"/></clipPath></defs>\n"
      "<text x=\"" + svgNumber(Width / 2) + "\" y=\"42\" text-anchor=\"middle\" font-size=\"" +
      svgNumber(SlideTitle) + "\">" + svgEscaped(title) + "</text>\n<g stroke=\"#000\" stroke-width=\"1\">\n";
  std::string labels;
  const double base = Height - Bottom;
  if (x.log) {
    const int first = static_cast<int>(std::floor(x.logs.low)), last = static_cast<int>(std::ceil(x.logs.high));
    // Under two decades the 2s and 5s are labelled too, so that a reader
    // has two numbers to read the axis by.
    const bool narrow = x.logs.high - x.logs.low < 2;
    for (int k = first; k <= last; ++k) {
      const double v = std::pow(10.0, k);
      if (x.logs.inside(v)) {
        s += line(x.at(v), Top, x.at(v), base, " stroke=\"#ddd\"") + line(x.at(v), base, x.at(v), base + 7);
        labels += powerOfTen(k, x.at(v), base + 34, "middle");
      }
      for (int m = 2; m < 10; ++m) {
        if (!x.logs.inside(m * v)) continue;
        const bool named = narrow && (m == 2 || m == 5);
        s += line(x.at(m * v), base, x.at(m * v), base + (named ? 7 : 4));
        if (named) {
          labels += "<text x=\"" + svgNumber(x.at(m * v)) + "\" y=\"" + svgNumber(base + 30) +
                    "\" text-anchor=\"middle\">" + realText(m * v) + "</text>\n";
        }
      }
    }
  } else {
    const LinearAxis& a = x.linear;
    for (double v = a.low; v <= a.high + a.step * 1e-9; v += a.step) {
      s += line(a.at(v), Top, a.at(v), base, " stroke=\"#ddd\"") + line(a.at(v), base, a.at(v), base + 7);
      labels += "<text x=\"" + svgNumber(a.at(v)) + "\" y=\"" + svgNumber(base + 30) +
                "\" text-anchor=\"middle\">" + realText(std::abs(v) < a.step * 1e-9 ? 0 : v) + "</text>\n";
    }
  }
  for (double v = y.low; v <= y.high + y.step * 1e-9; v += y.step) {
    s += line(Left, y.at(v), Width - Right, y.at(v), " stroke=\"#ddd\"") + line(Left - 7, y.at(v), Left, y.at(v));
    labels += "<text x=\"" + svgNumber(Left - 12) + "\" y=\"" + svgNumber(y.at(v) + 7) +
              "\" text-anchor=\"end\">" + realText(std::abs(v) < y.step * 1e-9 ? 0 : v) + "</text>\n";
  }
  s += "<rect x=\"" + svgNumber(Left) + "\" y=\"" + svgNumber(Top) + "\" width=\"" + svgNumber(Width - Left - Right) +
       "\" height=\"" + svgNumber(Height - Top - Bottom) + "\" fill=\"none\"/>\n</g>\n" + labels;
  s += "<text x=\"" + svgNumber((Left + Width - Right) / 2) + "\" y=\"" + svgNumber(Height - 22) +
       "\" text-anchor=\"middle\">" + svgEscaped(xTitle) + "</text>\n";
  s += "<text transform=\"translate(34 " + svgNumber((Top + Height - Bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + svgEscaped(yTitle) + "</text>\n";
  s += "<g clip-path=\"url(#area)\" fill=\"none\" stroke-linejoin=\"round\">\n";
  if (zeroLine && y.low < 0 && y.high > 0) {
    s += line(Left, y.at(0), Width - Right, y.at(0),
              " stroke=\"#888\" stroke-width=\"1.5\" stroke-dasharray=\"2 4\"");
  }
  for (const Curve& c : curves) {
    std::string points, markers;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      points += svgNumber(x.at(c.x[i])) + "," + svgNumber(y.at(c.y[i])) + " ";
      markers += "<circle cx=\"" + svgNumber(x.at(c.x[i])) + "\" cy=\"" + svgNumber(y.at(c.y[i])) + "\" r=\"3\"/>";
    }
    if (!points.empty()) points.pop_back();
    s += "<polyline points=\"" + points + "\" stroke=\"" + c.color + "\" stroke-width=\"2.5\"" +
         (c.dash.empty() ? "" : " stroke-dasharray=\"" + c.dash + "\"") + "/>\n";
    if (c.x.size() <= MarkedPoints) s += "<g fill=\"" + c.color + "\" stroke=\"none\">" + markers + "</g>\n";
  }
  s += "</g>\n";
  if (empty) {
    s += "<text x=\"" + svgNumber((Left + Width - Right) / 2) + "\" y=\"" +
         svgNumber((Top + Height - Bottom) / 2) +
         "\" text-anchor=\"middle\" fill=\"#555\">nothing to plot</text>\n";
  }
  // The legend in the corner that hides the fewest points: top right,
  // top left, bottom right, bottom left, the first of the fewest.
  double longest = 0;
  for (const Entry& e : legend) longest = std::max(longest, static_cast<double>(e.label.size()));
  const double boxWidth = 70 + 0.56 * SlideLegend * longest, rowHeight = 1.5 * SlideLegend;
  const double boxHeight = rowHeight * double(legend.size()) + 10;
  const double corners[4][2] = {{Width - Right - 14 - boxWidth, Top + 14},
                                {Left + 14, Top + 14},
                                {Width - Right - 14 - boxWidth, Height - Bottom - 14 - boxHeight},
                                {Left + 14, Height - Bottom - 14 - boxHeight}};
  std::size_t corner = 0, fewest = SIZE_MAX;
  for (std::size_t k = 0; k < 4; ++k) {
    std::size_t hidden = 0;
    for (const Curve& c : curves) {
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        const double px = x.at(c.x[i]), py = y.at(c.y[i]);
        hidden += px >= corners[k][0] && px <= corners[k][0] + boxWidth && py >= corners[k][1] &&
                  py <= corners[k][1] + boxHeight;
      }
    }
    if (hidden < fewest) fewest = hidden, corner = k;
  }
  s += "<g transform=\"translate(" + svgNumber(corners[corner][0]) + " " + svgNumber(corners[corner][1]) +
       ")\" font-size=\"" + svgNumber(SlideLegend) + "\">\n";
  s += "<rect width=\"" + svgNumber(boxWidth) + "\" height=\"" + svgNumber(boxHeight) +
       "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999\"/>\n";
  for (std::size_t i = 0; i < legend.size(); ++i) {
    const double yy = 24 + rowHeight * double(i);
    s += line(10, yy - 6, 50, yy - 6,
              " stroke=\"" + legend[i].color + "\" stroke-width=\"2.5\"" +
                  (legend[i].dash.empty() ? "" : " stroke-dasharray=\"" + legend[i].dash + "\""));
    s += "<text x=\"60\" y=\"" + svgNumber(yy) + "\">" + svgEscaped(legend[i].label) + "</text>\n";
  }
  s += "</g>\n</svg>\n";
  return s;
}

// A log time axis over the positive times shown.
XAxis timeAxis(double tlo, double thi) {
  if (!(thi > 0)) tlo = 1, thi = 10;
  return {true, logAxis(tlo, thi, Left, Width - Right), {}};
}

std::string unitOf(const std::string& length) { return length.empty() ? "length" : length; }

}  // namespace

std::string plotSubject(std::int64_t columns, bool molecules, std::size_t types) {
  return std::to_string(columns) +
         (molecules ? (columns == 1 ? " molecule" : " molecules") : (columns == 1 ? " bead" : " beads")) +
         (types > 1 ? " (" + std::to_string(types) + " types)" : "");
}

std::string alpha2Plot(const std::vector<double>& times, const std::vector<MomentsCurve>& curves,
                       const MomentsPlotText& text) {
  std::vector<Curve> drawn;
  std::vector<Entry> legend;
  double tlo = INFINITY, thi = 0, lo = 0, hi = 0;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    Curve curve{{}, {}, SvgColors[c % std::size(SvgColors)], ""};
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double a = curves[c].values[i];
      if (!(times[i] > 0) || !std::isfinite(a)) continue;
      curve.x.push_back(times[i]);
      curve.y.push_back(a);
      tlo = std::min(tlo, times[i]), thi = std::max(thi, times[i]);
      lo = std::min(lo, a), hi = std::max(hi, a);
    }
    legend.push_back({curves[c].label, curve.color, ""});
    drawn.push_back(std::move(curve));
  }
  // Room above the highest curve for the legend.
  const LinearAxis y = linearAxis(lo, hi + 0.25 * (hi - lo), Height - Bottom, Top);
  return plot(drawn, legend, timeAxis(tlo, thi), y, text.title, text.timeLabel,
              "alpha2(t) = d<Δr⁴>/((d+2)<Δr²>²) − 1, over " + text.axes, true, !(thi > 0));
}

std::string vanHovePlot(const std::vector<std::vector<double>>& density, double width,
                        const std::vector<std::string>& labels, const MomentsPlotText& text) {
  std::vector<Curve> curves;
  std::vector<Entry> legend;
  double hi = 0;
  std::size_t bins = 0;
  for (std::size_t c = 0; c < density.size(); ++c) {
    Curve curve{{}, {}, SvgColors[c % std::size(SvgColors)], ""};
    for (std::size_t k = 0; k < density[c].size(); ++k) {
      curve.x.push_back((static_cast<double>(k) + 0.5) * width);
      curve.y.push_back(density[c][k]);
      hi = std::max(hi, density[c][k]);
    }
    bins = std::max(bins, density[c].size());
    legend.push_back({labels[c], curve.color, ""});
    curves.push_back(std::move(curve));
  }
  const XAxis x{false, {}, linearAxis(0, width * static_cast<double>(bins), Left, Width - Right)};
  const LinearAxis y = linearAxis(0, hi > 0 ? hi * 1.05 : 1, Height - Bottom, Top);
  const std::string length = unitOf(text.lengthUnit);
  return plot(curves, legend, x, y, text.title, "|Δr| over " + text.axes + " (" + length + ")",
              "4πr² G_s(r, t) (1/" + length + ")", false, curves.empty() || bins == 0);
}

std::string fsqtPlot(const std::vector<double>& times, const std::vector<double>& qs,
                     const std::vector<std::string>& groups,
                     const std::vector<std::vector<std::vector<double>>>& values,
                     const MomentsPlotText& text) {
  std::vector<Curve> curves;
  std::vector<Entry> legend;
  double tlo = INFINITY, thi = 0, lo = 0, hi = 1;
  const std::string length = unitOf(text.lengthUnit);
  for (std::size_t g = 0; g < values.size(); ++g) {
    for (std::size_t k = 0; k < qs.size(); ++k) {
      Curve curve{{}, {}, SvgColors[k % std::size(SvgColors)], Dashes[g % std::size(Dashes)]};
      for (std::size_t i = 0; i < times.size(); ++i) {
        const double f = values[g][k][i];
        if (!(times[i] > 0) || !std::isfinite(f)) continue;
        curve.x.push_back(times[i]);
        curve.y.push_back(f);
        tlo = std::min(tlo, times[i]), thi = std::max(thi, times[i]);
        lo = std::min(lo, f), hi = std::max(hi, f);
      }
      curves.push_back(std::move(curve));
    }
  }
  for (std::size_t k = 0; k < qs.size(); ++k) {
    legend.push_back({"q = " + realText(qs[k]) + " (1/" + length + ")", SvgColors[k % std::size(SvgColors)], ""});
  }
  // With types, the line styles name the groups.
  if (groups.size() > 1) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      legend.push_back({groups[g], "#000", Dashes[g % std::size(Dashes)]});
    }
  }
  const LinearAxis y = linearAxis(std::min(lo, 0.0), hi, Height - Bottom, Top);
  return plot(curves, legend, timeAxis(tlo, thi), y, text.title, text.timeLabel,
              "F_s(q, t), over " + text.axes, true, !(thi > 0));
}

}  // namespace msd
