#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace msd {

// The pictures' shared pieces of SVG text.

// Every plot's size and lettering, for a slide: at a projector's width the
// text reads as 18 to 24 points.
inline constexpr double SlideWidth = 1000, SlideHeight = 700;
inline constexpr double SlideLeft = 120, SlideRight = 36, SlideTop = 70, SlideBottom = 96;
inline constexpr double SlideFont = 20, SlideTitle = 24, SlideLegend = 18;

// The time axis's title: "time t (τ)", or in steps of --timestep's DT
// where the unit is not known.
inline std::string timeAxisTitle(const std::string& timeUnit) {
  return timeUnit.empty() ? "time t (steps × DT)" : "time t (" + timeUnit + ")";
}

// The colours of the curves, in the order they are drawn.
inline constexpr const char* SvgColors[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                            "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                            "#bcbd22", "#17becf"};

// Coordinates with two decimals, whatever the locale.
inline std::string svgNumber(double v) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2).ptr;
  return std::string(buffer, end);
}

// Text for an element or an attribute: a name such as a<b&c stays XML.
inline std::string svgEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A log axis over the data with a little room each side, stretched to the
// nearest power of ten when none falls inside, so that every axis has a
// labelled tick.
struct LogAxis {
  double low, high;  // log10 of the ends
  double from, to;   // pixels
  double at(double v) const { return from + (std::log10(v) - low) / (high - low) * (to - from); }
  bool inside(double v) const {
    const double l = std::log10(v);
    return l >= low - 1e-9 && l <= high + 1e-9;
  }
};

inline LogAxis logAxis(double lo, double hi, double from, double to) {
  double low = std::log10(lo), high = std::log10(hi);
  const double pad = std::max(0.04 * (high - low), 0.05);
  low -= pad;
  high += pad;
  if (std::floor(high) < std::ceil(low)) {
    if (std::ceil(low) - low < high - std::floor(high)) {
      low = std::floor(low);
    } else {
      high = std::ceil(high);
    }
  }
  return {low, high, from, to};
}

inline std::string powerOfTen(int k, double x, double y, const char* anchor) {
  return "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" text-anchor=\"" + anchor +
         "\">10<tspan dy=\"-9\" font-size=\"15\">" + std::to_string(k) + "</tspan></text>\n";
}

}  // namespace msd
