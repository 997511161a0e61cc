#pragma once
// The report page's charts, as inline SVG: drawn from numbers alone, every
// text escaped, sized by the view box so that the page scales them, and
// bounded in size whatever the run's length (points and marks are binned to
// the chart's width).

#include <string>
#include <utility>
#include <vector>

struct TSvgSeries {
    std::string Name;
    std::string Colour;                            // a CSS colour this program chose
    std::vector<std::pair<double, double>> Points; // x, y
};

// Each series' points joined by a line; the axes from 0 to the most.
std::string LineChart(const std::string& Title, const std::string& XLabel, const std::string& YLabel,
                      const std::vector<TSvgSeries>& Series);

// Each series' points as (lower edge, count) of a histogram, gathered into
// bars on a logarithmic x axis from the least edge to the most value.
std::string HistogramChart(const std::string& Title, const std::string& XLabel,
                           const std::vector<TSvgSeries>& Series, double Most);

struct TSvgKind {
    std::string Name;
    std::string Colour;
};
struct TSvgMark {
    double X = 0;
    std::size_t Kind = 0; // into the kinds; a later kind outranks an earlier where two share a column
};

// A strip with a mark for each event at its x (from 0 to XMax), coloured by
// its kind, and a legend with each kind's count.
std::string MarkChart(const std::string& Title, const std::string& XLabel, double XMax,
                      const std::vector<TSvgKind>& Kinds, const std::vector<TSvgMark>& Marks);
