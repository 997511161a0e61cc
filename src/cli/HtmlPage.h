#pragma once
// THtmlPage: one self-contained report page (inline CSS and SVG, nothing
// fetched, no script), built in order: the verdict first, then sections of
// figures, tables and charts. A figure the summary holds is shown from the
// summary's own JSON and names its place there (data-json="wires.0.lost"),
// so that the page says what the JSON says; outside text is escaped.

#include "Json.h"

#include <string>
#include <vector>

class THtmlPage {
public:
    // A cell: the figure at Path in the summary, or Words where Path is empty.
    struct TCell {
        std::string Path;
        std::string Words;
    };
    static TCell Figure(std::string Path) { return {std::move(Path), {}}; }
    static TCell Words(std::string Text) { return {{}, std::move(Text)}; }

    THtmlPage(const std::string& Title, const TJson& Summary);

    // The verdict: good or not, its words from the summary's Path.
    void Verdict(bool Good, const std::string& Path);
    void Section(const std::string& Heading);
    // Label and value, a row each.
    void Facts(const std::vector<std::pair<std::string, TCell>>& Rows);
    void Table(const std::vector<std::string>& Head, const std::vector<std::vector<TCell>>& Rows);
    // Markup this program drew (a chart), under its caption.
    void Drawing(const std::string& Caption, const std::string& Svg);
    void Note(const std::string& Words);

    // The page, closed.
    [[nodiscard]] std::string Text() const;

private:
    [[nodiscard]] std::string Cell(const TCell& C) const;

    const TJson& FSummary;
    std::string FBody;
    std::string FTitle;
};
