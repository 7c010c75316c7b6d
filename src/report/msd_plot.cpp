#include "report/msd_plot.h"
#include "report/svg_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace msd {
namespace {

constexpr double Width = SlideWidth, Height = SlideHeight;
constexpr int MarkedPoints = 40;
constexpr double Left = SlideLeft, Right = SlideRight, Top = SlideTop, Bottom = SlideBottom;
constexpr double FontSize = SlideFont, TitleSize = SlideTitle, LegendSize = SlideLegend;

}  // namespace

std::string msdPlotSvg(const PlotInput& in) {
  // The range of the points that can be shown on log axes.
  const std::size_t rows = in.lags.size();
  const auto timeOf = [&](std::size_t r) { return in.time.at(in.lags[r]); };
  double tlo = INFINITY, thi = 0, mlo = INFINITY, mhi = 0;
  for (const PlotLine& line : in.lines) {
    for (std::size_t r = 0; r < rows; ++r) {
      const double t = timeOf(r), m = line.msd[r];
      if (t > 0 && m > 0 && std::isfinite(m)) {
        tlo = std::min(tlo, t), thi = std::max(thi, t);
        mlo = std::min(mlo, m), mhi = std::max(mhi, m);
      }
    }
  }
  const bool empty = !(thi > 0);
  if (empty) tlo = mlo = 1, thi = mhi = 10;
  const LogAxis x = logAxis(tlo, thi, Left, Width - Right);
  const LogAxis y = logAxis(mlo, mhi, Height - Bottom, Top);
  const int xFirst = static_cast<int>(std::floor(x.low)), xLast = static_cast<int>(std::ceil(x.high));
  const int yFirst = static_cast<int>(std::floor(y.low)), yLast = static_cast<int>(std::ceil(y.high));

  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(Width) + "\" height=\"" +
      svgNumber(Height) + "\" viewBox=\"0 0 " + svgNumber(Width) + " " + svgNumber(Height) +
      "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"" + svgNumber(FontSize) + "\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "<defs><clipPath id=\"area\"><rect x=\"" + svgNumber(Left) + "\" y=\"" + svgNumber(Top) +
      "\" width=\"" + svgNumber(Width - Left - Right) + "\" height=\"" + svgNumber(Height - Top - Bottom) +
      "\"/></clipPath></defs>\n"
      "<text x=\"" + svgNumber(Width / 2) + "\" y=\"42\" text-anchor=\"middle\" font-size=\"" +
      svgNumber(TitleSize) + "\">" +
      svgEscaped(in.title) + "</text>\n";

  // Grid and ticks: a line at every power of ten, short ticks between.
  s += "<g stroke=\"#000\" stroke-width=\"1\">\n";
  for (int k = xFirst; k <= xLast; ++k) {
    const double px = x.at(std::pow(10.0, k));
    if (x.inside(std::pow(10.0, k))) {
      s += "<line x1=\"" + svgNumber(px) + "\" y1=\"" + svgNumber(Top) + "\" x2=\"" + svgNumber(px) + "\" y2=\"" +
           svgNumber(Height - Bottom) + "\" stroke=\"#ddd\"/>\n";
      s += "<line x1=\"" + svgNumber(px) + "\" y1=\"" + svgNumber(Height - Bottom) + "\" x2=\"" + svgNumber(px) +
           "\" y2=\"" + svgNumber(Height - Bottom + 7) + "\"/>\n";
    }
    for (int m = 2; m < 10; ++m) {
      if (!x.inside(m * std::pow(10.0, k))) continue;
      const double pm = x.at(m * std::pow(10.0, k));
      s += "<line x1=\"" + svgNumber(pm) + "\" y1=\"" + svgNumber(Height - Bottom) + "\" x2=\"" + svgNumber(pm) +
           "\" y2=\"" + svgNumber(Height - Bottom + 4) + "\"/>\n";
    }
  }
  for (int k = yFirst; k <= yLast; ++k) {
    const double py = y.at(std::pow(10.0, k));
    if (y.inside(std::pow(10.0, k))) {
      s += "<line x1=\"" + svgNumber(Left) + "\" y1=\"" + svgNumber(py) + "\" x2=\"" + svgNumber(Width - Right) +
           "\" y2=\"" + svgNumber(py) + "\" stroke=\"#ddd\"/>\n";
      s += "<line x1=\"" + svgNumber(Left - 7) + "\" y1=\"" + svgNumber(py) + "\" x2=\"" + svgNumber(Left) +
           "\" y2=\"" + svgNumber(py) + "\"/>\n";
    }
    for (int m = 2; m < 10; ++m) {
      if (!y.inside(m * std::pow(10.0, k))) continue;
      const double pm = y.at(m * std::pow(10.0, k));
      s += "<line x1=\"" + svgNumber(Left - 4) + "\" y1=\"" + svgNumber(pm) + "\" x2=\"" + svgNumber(Left) +
           "\" y2=\"" + svgNumber(pm) + "\"/>\n";
    }
  }
  s += "<rect x=\"" + svgNumber(Left) + "\" y=\"" + svgNumber(Top) + "\" width=\"" + svgNumber(Width - Left - Right) +
       "\" height=\"" + svgNumber(Height - Top - Bottom) + "\" fill=\"none\"/>\n</g>\n";
  for (int k = xFirst; k <= xLast; ++k) {
    if (x.inside(std::pow(10.0, k))) s += powerOfTen(k, x.at(std::pow(10.0, k)), Height - Bottom + 34, "middle");
  }
  for (int k = yFirst; k <= yLast; ++k) {
    if (y.inside(std::pow(10.0, k))) s += powerOfTen(k, Left - 12, y.at(std::pow(10.0, k)) + 7, "end");
  }
  s += "<text x=\"" + svgNumber((Left + Width - Right) / 2) + "\" y=\"" + svgNumber(Height - 22) +
       "\" text-anchor=\"middle\">" + svgEscaped(in.xLabel) + "</text>\n";
  s += "<text transform=\"translate(34 " + svgNumber((Top + Height - Bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + svgEscaped(in.yLabel) + "</text>\n";

  struct Entry {
    std::string label, color, dash;
    double width;
  };
  std::vector<Entry> legend;
  s += "<g clip-path=\"url(#area)\" fill=\"none\" stroke-linejoin=\"round\">\n";
  if (!empty) {
    // The guide runs a factor 3 below the first curve at its middle time.
    const double tm = std::sqrt(tlo * thi);
    std::size_t mid = 0;
    for (std::size_t r = 1; r < rows; ++r) {
      if (std::abs(std::log(timeOf(r) / tm)) < std::abs(std::log(timeOf(mid) / tm)) ||
          timeOf(mid) <= 0) {
        mid = r;
      }
    }
    const double m = in.lines.front().msd[mid];
    if (m > 0) {
      const double k = m / timeOf(mid) / 3;
      s += "<line x1=\"" + svgNumber(x.at(tlo)) + "\" y1=\"" + svgNumber(y.at(k * tlo)) + "\" x2=\"" +
           svgNumber(x.at(thi)) + "\" y2=\"" + svgNumber(y.at(k * thi)) +
           "\" stroke=\"#888\" stroke-width=\"1.5\" stroke-dasharray=\"2 4\"/>\n";
      legend.push_back({"slope 1", "#888", "2 4", 1.5});
    }
  }
  // Bands first, under every curve; a path, so the curves stay the
  // picture's polylines.
  std::size_t palette = 0;
  std::vector<std::string> colors;
  for (const PlotLine& line : in.lines) {
    colors.push_back(line.color.empty() ? SvgColors[palette++ % std::size(SvgColors)] : line.color);
  }
  std::vector<bool> banded(in.lines.size(), false);
  for (std::size_t l = 0; l < in.lines.size() && !empty; ++l) {
    const PlotLine& line = in.lines[l];
    if (line.band == nullptr) continue;
    // A lower edge at or below 0 goes off the axis, where the clip ends it.
    const double floor = std::pow(10.0, y.low - 1);
    std::string upper, lower;
    for (std::size_t r = 0; r < rows; ++r) {
      const double t = timeOf(r), m = line.msd[r], e = line.band[r];
      if (!(t > 0 && m > 0 && std::isfinite(m) && std::isfinite(e))) continue;
      upper += (upper.empty() ? "M" : " L") + svgNumber(x.at(t)) + "," + svgNumber(y.at(m + e));
      lower = " L" + svgNumber(x.at(t)) + "," + svgNumber(y.at(std::max(m - e, floor))) + lower;
    }
    if (upper.empty()) continue;
    s += "<path d=\"" + upper + lower + " Z\" fill=\"" + colors[l] +
         "\" fill-opacity=\"0.22\" stroke=\"none\"/>\n";
    banded[l] = true;
  }
  std::size_t placed = 0;
  for (std::size_t l = 0; l < in.lines.size(); ++l) {
    const std::string& color = colors[l];
    std::string points, markers;
    int count = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double t = timeOf(r), m = in.lines[l].msd[r];
      if (t > 0 && m > 0 && std::isfinite(m)) {
        points += svgNumber(x.at(t)) + "," + svgNumber(y.at(m)) + " ";
        markers += "<circle cx=\"" + svgNumber(x.at(t)) + "\" cy=\"" + svgNumber(y.at(m)) + "\" r=\"3\"/>";
        ++count;
      }
    }
    if (!points.empty()) points.pop_back();
    s += "<polyline points=\"" + points + "\" stroke=\"" + color + "\" stroke-width=\"" +
         (in.lines[l].band ? "3" : "2") + "\"/>\n";
    // Few lags: each one marked, and a single lag still shows.
    if (count <= MarkedPoints) s += "<g fill=\"" + color + "\" stroke=\"none\">" + markers + "</g>\n";
    // Each curve's entry, then its band's, before the guide's.
    legend.insert(legend.begin() + static_cast<std::ptrdiff_t>(placed++),
                  {in.lines[l].label, color, "", in.lines[l].band ? 3.0 : 2.0});
    if (banded[l]) {
      legend.insert(legend.begin() + static_cast<std::ptrdiff_t>(placed++),
                    {in.lines[l].bandLabel, color, "band", 10});
    }
  }
  if (in.fit && !empty) {
    std::string points;
    constexpr int Samples = 64;
    for (int n = 0; n <= Samples; ++n) {
      const double t = in.fit->from * std::pow(in.fit->to / in.fit->from, n / double(Samples));
      const double m = in.fit->slope * t + in.fit->intercept;
      if (t > 0 && m > 0) points += svgNumber(x.at(t)) + "," + svgNumber(y.at(m)) + " ";
    }
    if (!points.empty()) {
      points.pop_back();
      s += "<polyline points=\"" + points +
           "\" stroke=\"#000\" stroke-width=\"2.5\" stroke-dasharray=\"8 5\"/>\n";
    }
    legend.insert(legend.begin() + static_cast<std::ptrdiff_t>(placed),
                  {in.fit->label, "#000", "8 5", 2.5});
  }
  s += "</g>\n";
  if (empty) {
    s += "<text x=\"" + svgNumber((Left + Width - Right) / 2) + "\" y=\"" +
         svgNumber((Top + Height - Bottom) / 2) +
         "\" text-anchor=\"middle\" fill=\"#555\">no lag with a positive time and MSD to plot</text>\n";
  }

  // The legend, top left, where an MSD curve rising to the right leaves room.
  double longest = 0;
  for (const Entry& e : legend) longest = std::max(longest, static_cast<double>(e.label.size()));
  const double boxWidth = 70 + 0.56 * LegendSize * longest, rowHeight = 1.5 * LegendSize;
  s += "<g transform=\"translate(" + svgNumber(Left + 14) + " " + svgNumber(Top + 14) +
       ")\" font-size=\"" + svgNumber(LegendSize) + "\">\n";
  s += "<rect width=\"" + svgNumber(boxWidth) + "\" height=\"" + svgNumber(rowHeight * double(legend.size()) + 10) +
       "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999\"/>\n";
  for (std::size_t i = 0; i < legend.size(); ++i) {
    const double yy = 24 + rowHeight * double(i);
    if (legend[i].dash == "band") {
      s += "<rect x=\"10\" y=\"" + svgNumber(yy - 13) + "\" width=\"40\" height=\"12\" fill=\"" +
           legend[i].color + "\" fill-opacity=\"0.22\"/>\n";
    } else {
      s += "<line x1=\"10\" y1=\"" + svgNumber(yy - 6) + "\" x2=\"50\" y2=\"" + svgNumber(yy - 6) +
           "\" stroke=\"" + legend[i].color + "\" stroke-width=\"" + svgNumber(legend[i].width) + "\"" +
           (legend[i].dash.empty() ? "" : " stroke-dasharray=\"" + legend[i].dash + "\"") + "/>\n";
    }
    s += "<text x=\"60\" y=\"" + svgNumber(yy) + "\">" + svgEscaped(legend[i].label) + "</text>\n";
  }
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace msd
