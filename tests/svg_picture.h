#pragma once

// A plot msd drew, read back: its axes from its tick labels and its curves
// as the values they draw, to check each curve against its table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace msd::testing {

struct Picture {
  std::string svg;
  // value = a + b * pixel (log10 of the value on a log axis).
  double xa = 0, xb = 0, ya = 0, yb = 0;
  bool xLog = false, yLog = false;
  std::vector<std::vector<std::array<double, 2>>> curves;  // each polyline's (x, y)
};

// The line through the lowest and highest ticks: value = a + b * pixel.
inline void throughTicks(std::vector<std::array<double, 2>> ticks, double& a, double& b) {
  ASSERT_GE(ticks.size(), 2u) << "an axis needs two labelled ticks to be read";
  const auto [low, high] = std::minmax_element(
      ticks.begin(), ticks.end(), [](const auto& l, const auto& r) { return l[1] < r[1]; });
  b = ((*high)[1] - (*low)[1]) / ((*high)[0] - (*low)[0]);
  a = (*low)[1] - b * (*low)[0];
}

// Tick labels: powers of ten (10<tspan>k</tspan>) or plain numbers, below
// the x axis (anchored middle) or left of the y axis (anchored end, 7 px
// below the tick).
inline Picture readPicture(const std::filesystem::path& file) {
  Picture pic{readFile(file), 0, 0, 0, 0, false, false, {}};
  const std::string& svg = pic.svg;
  std::vector<std::array<double, 2>> xTicks, yTicks;
  const std::regex power(
      R"re(<text x="([-\d.]+)" y="([-\d.]+)" text-anchor="(middle|end)">10<tspan dy="-9" font-size="15">(-?\d+)</tspan></text>)re");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), power); m != std::sregex_iterator(); ++m) {
    if ((*m)[3] == "end") {
      pic.yLog = true;
      yTicks.push_back({std::stod((*m)[2]) - 7, std::stod((*m)[4])});
    } else {
      pic.xLog = true;
      xTicks.push_back({std::stod((*m)[1]), std::stod((*m)[4])});
    }
  }
  const std::regex plain(
      R"re(<text x="([-\d.]+)" y="([-\d.]+)" text-anchor="(middle|end)">(-?[\d.]+(e-?\d+)?)</text>)re");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), plain); m != std::sregex_iterator(); ++m) {
    const double v = std::stod((*m)[4]);
    if ((*m)[3] == "end") {
      yTicks.push_back({std::stod((*m)[2]) - 7, pic.yLog ? std::log10(v) : v});
    } else {
      xTicks.push_back({std::stod((*m)[1]), pic.xLog ? std::log10(v) : v});
    }
  }
  throughTicks(xTicks, pic.xa, pic.xb);
  throughTicks(yTicks, pic.ya, pic.yb);
  const std::regex polyline(R"re(<polyline points="([^"]*)")re");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), polyline); m != std::sregex_iterator(); ++m) {
    std::vector<std::array<double, 2>> points;
    std::istringstream in((*m)[1].str());
    for (std::string point; in >> point;) {
      const double px = std::stod(point.substr(0, point.find(',')));
      const double py = std::stod(point.substr(point.find(',') + 1));
      const double x = pic.xa + pic.xb * px, y = pic.ya + pic.yb * py;
      points.push_back({pic.xLog ? std::pow(10.0, x) : x, pic.yLog ? std::pow(10.0, y) : y});
    }
    pic.curves.push_back(points);
  }
  return pic;
}

// Curve c draws the rows (x, y) that an axis can show (positive x, finite
// y, and positive y on a log axis), to within the rounding of the pixels.
inline void expectCurve(const Picture& pic, std::size_t c, const std::vector<std::array<double, 2>>& want) {
  ASSERT_LT(c, pic.curves.size());
  const auto& got = pic.curves[c];
  std::vector<std::array<double, 2>> shown;
  for (const auto& p : want) {
    if (p[0] > 0 && std::isfinite(p[1]) && (!pic.yLog || p[1] > 0)) shown.push_back(p);
  }
  ASSERT_EQ(got.size(), shown.size()) << "curve " << c;
  // The points and the ticks are rounded to 0.01 px: 0.05 px holds both.
  const double pixelX = std::fabs(pic.xb) * 0.05, pixelY = std::fabs(pic.yb) * 0.05;
  const auto along = [](bool log, double v) { return log ? std::log10(v) : v; };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_NEAR(along(pic.xLog, got[i][0]), along(pic.xLog, shown[i][0]), pixelX) << "curve " << c << " point " << i;
    EXPECT_NEAR(along(pic.yLog, got[i][1]), along(pic.yLog, shown[i][1]), pixelY) << "curve " << c << " point " << i;
  }
}

// The ticks, the black lines with no stroke of their own: each on an axis
// within the plot's frame, hanging out of it.
inline void expectTicksOnTheFrame(const Picture& pic) {
  const std::regex frame(
      R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="([-\d.]+)" height="([-\d.]+)" fill="none"/>)re");
  std::smatch f;
  ASSERT_TRUE(std::regex_search(pic.svg, f, frame)) << "no frame";
  const double left = std::stod(f[1]), top = std::stod(f[2]);
  const double right = left + std::stod(f[3]), bottom = top + std::stod(f[4]);
  constexpr double Pixel = 0.01;  // what the numbers are rounded to
  const std::regex tick(R"re(<line x1="([-\d.]+)" y1="([-\d.]+)" x2="([-\d.]+)" y2="([-\d.]+)"/>)re");
  int below = 0, beside = 0;
  for (auto m = std::sregex_iterator(pic.svg.begin(), pic.svg.end(), tick); m != std::sregex_iterator(); ++m) {
    const double x1 = std::stod((*m)[1]), y1 = std::stod((*m)[2]), x2 = std::stod((*m)[3]), y2 = std::stod((*m)[4]);
    SCOPED_TRACE((*m)[0].str());
    if (x1 == x2) {
      ++below;
      EXPECT_NEAR(y1, bottom, Pixel);
      EXPECT_GT(y2, bottom);
      EXPECT_GE(x1, left - Pixel);
      EXPECT_LE(x1, right + Pixel);
    } else {
      ++beside;
      EXPECT_EQ(y1, y2);
      EXPECT_NEAR(x2, left, Pixel);
      EXPECT_LT(x1, left);
      EXPECT_GE(y1, top - Pixel);
      EXPECT_LE(y1, bottom + Pixel);
    }
  }
  EXPECT_GE(below, 2);
  EXPECT_GE(beside, 2);
}

}  // namespace msd::testing
