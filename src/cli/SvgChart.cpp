/*
 * Turns series and marks into SVG text by string building, with no state between calls. Each chart
 * first finds its ranges and makes sure they are above zero, since every coordinate is a value
 * divided by its range and scaled to the plot. It then appends frame, axes, data, legend and axis
 * label in that order, later shapes being painted over earlier ones. Names, titles and labels pass
 * through HtmlText; colours are written as they stand.
 */
#include "SvgChart.h"

#include "Numbers.h"
#include "TermText.h"

#include <algorithm>
#include <cmath>

namespace {

// The plot's frame inside the view box.
constexpr double Width = 720, Height = 240, Left = 64, Right = 30, Top = 28, Bottom = 44;
// 720 - 64 - 30 = 626 units wide and 240 - 28 - 44 = 168 high.
constexpr double PlotWidth = Width - Left - Right, PlotHeight = Height - Top - Bottom;

// One decimal is a tenth of a view box unit, which keeps long paths short.
std::string N(double Value) { return Fixed(Value, 1); }

// A tick's label: as few decimals as the step needs (2.5 needs one).
std::string Tick(double Value, double Step)
{
    // A step of 0.25 gives 25 only when scaled by 100, so its labels get two decimals. The
    // tolerance absorbs binary rounding, and the cap of six ends the loop for a step that never
    // comes out whole.
    int Decimals = 0;
    while (Decimals < 6
           && std::abs(Step * std::pow(10.0, Decimals) - std::round(Step * std::pow(10.0, Decimals))) > 1e-6)
        ++Decimals;
    return Fixed(Value, Decimals);
}

// A round step that gives about five ticks from 0 to Most.
double NiceStep(double Most)
{
    // Written as a negation so that NaN takes this way too; the logarithm below needs a value
    // above zero.
    if (!(Most > 0))
        return 1;
    // For Most = 730, Raw is 146 and Power 100; 1 * 100 is too small, so the step is 200 and the
    // ticks are 0, 200, 400 and 600.
    const double Raw = Most / 5;
    const double Power = std::pow(10.0, std::floor(std::log10(Raw)));
    for (const double M : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (Raw <= M * Power)
            return M * Power;
    // Reached only if rounding in the logarithm leaves Raw just above ten times Power.
    return 10 * Power;
}

// The ticks from 0 to Most, Step apart.
std::vector<double> Ticks(double Most, double Step)
{
    // Each tick is a product, not a running sum, so errors do not pile up; the slack of 1.0001
    // keeps a last tick that rounding puts a hair past Most. Step must be above zero, or the loop
    // would not end.
    std::vector<double> Out;
    for (int I = 0; I * Step <= Most * 1.0001; ++I)
        Out.push_back(I * Step);
    return Out;
}

// Leaves the svg element open: the caller adds the content and the closing tag.
std::string Open(const std::string& Title)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + N(Width) + " " + N(Height)
         + "\" role=\"img\" aria-label=\"" + HtmlText(Title) + "\"><title>" + HtmlText(Title) + "</title>"
         + "<rect x=\"" + N(Left) + "\" y=\"" + N(Top) + "\" width=\"" + N(PlotWidth) + "\" height=\""
         + N(PlotHeight) + "\" class=\"plot\"/>";
}

// Y is the text's baseline. Words are escaped here, but Anchor and Class go in as they are, so
// they must be plain literals.
std::string Text(double X, double Y, const std::string& Words, const char* Anchor, const char* Class = "axis")
{
    return "<text x=\"" + N(X) + "\" y=\"" + N(Y) + "\" text-anchor=\"" + Anchor + "\" class=\"" + Class
         + "\">" + HtmlText(Words) + "</text>";
}

// The y axis from 0 to Most, with its ticks and label.
std::string YAxis(double Most, const std::string& Label)
{
    std::string Out;
    const double Step = NiceStep(Most);
    for (const double V : Ticks(Most, Step)) {
        // SVG's y grows downwards, so 0 lies at 28 + 168 = 196 and Most at 28. Most must not be 0,
        // which Headroom sees to for both callers.
        const double Y = Top + PlotHeight - V / Most * PlotHeight;
        Out += "<line x1=\"" + N(Left) + "\" x2=\"" + N(Left + PlotWidth) + "\" y1=\"" + N(Y) + "\" y2=\""
             + N(Y) + "\" class=\"grid\"/>" + Text(Left - 6, Y + 4, Tick(V, Step), "end");
    }
    return Out + Text(12, Top - 10, Label, "start");
}

std::string XLabelText(const std::string& Label)
{
    return Text(Left + PlotWidth / 2, Height - 6, Label, "middle");
}

// Laid out from the right edge backwards, so the items still read left to right in their given
// order. No font can be measured here, so a name's width is taken as 7 units a byte, plus 14 for
// its swatch: "echo" takes 42.
std::string Legend(const std::vector<std::pair<std::string, std::string>>& Items)
{
    std::string Out;
    double X = Left + PlotWidth;
    for (auto I = Items.rbegin(); I != Items.rend(); ++I) {
        const double Wide = 14 + 7.0 * static_cast<double>(I->first.size());
        X -= Wide;
        Out += "<rect x=\"" + N(X) + "\" y=\"" + N(Top - 19) + "\" width=\"10\" height=\"10\" fill=\""
             + I->second + "\"/>" + Text(X + 13, Top - 10, I->first, "start", "legend");
        X -= 10;
    }
    return Out;
}

// Most, made a little roomier so that the top point is not on the frame.
double Headroom(double Most) { return Most > 0 ? Most * 1.05 : 1; }

} // namespace

std::string LineChart(const std::string& Title, const std::string& XLabel, const std::string& YLabel,
                      const std::vector<TSvgSeries>& Series)
{
    // Starting at 0 keeps the origin on both axes, and leaves 0 where there are no points; the
    // next lines replace that, as it is divided by below.
    double XMost = 0, YMost = 0;
    for (const TSvgSeries& S : Series)
        for (const auto& [X, Y] : S.Points) {
            XMost = std::max(XMost, X);
            YMost = std::max(YMost, Y);
        }
    XMost = XMost > 0 ? XMost : 1;
    YMost = Headroom(YMost);
    std::string Out = Open(Title) + YAxis(YMost, YLabel);
    const double XStep = NiceStep(XMost);
    for (const double V : Ticks(XMost, XStep))
        Out += Text(Left + V / XMost * PlotWidth, Top + PlotHeight + 16, Tick(V, XStep), "middle");
    std::vector<std::pair<std::string, std::string>> Keys;
    for (const TSvgSeries& S : Series) {
        Keys.emplace_back(S.Name, S.Colour);
        // One point a column of the plot at most: the chart stays small on a long run.
        std::string Path;
        // No column has this number for an x of 0 or more, so the first point is always drawn.
        double LastColumn = -1;
        for (std::size_t I = 0; I < S.Points.size(); ++I) {
            const auto [X, Y] = S.Points[I];
            // Points must come in order of x, as only the column drawn last is compared. The first
            // point stands for its column: with XMost = 6260, x = 0 to 9 all fall in column 0 and
            // only x = 0 is kept. The series' last point is drawn in any case, so that the line
            // reaches its end.
            const double Column = std::floor(X / XMost * PlotWidth);
            if (Column == LastColumn && I + 1 < S.Points.size())
                continue;
            LastColumn = Column;
            Path += (Path.empty() ? "M" : " L") + N(Left + X / XMost * PlotWidth) + " "
                  + N(Top + PlotHeight - Y / YMost * PlotHeight);
        }
        if (!Path.empty())
            Out += "<path d=\"" + Path + "\" fill=\"none\" stroke=\"" + S.Colour
                 + "\" stroke-width=\"1.5\"/>";
        // Few points are shown one by one as well.
        if (S.Points.size() <= 60)
            for (const auto& [X, Y] : S.Points)
                Out += "<circle cx=\"" + N(Left + X / XMost * PlotWidth) + "\" cy=\""
                     + N(Top + PlotHeight - Y / YMost * PlotHeight) + "\" r=\"2.5\" fill=\"" + S.Colour
                     + "\"/>";
    }
    return Out + Legend(Keys) + XLabelText(XLabel) + "</svg>";
}

std::string HistogramChart(const std::string& Title, const std::string& XLabel,
                           const std::vector<TSvgSeries>& Series, double Most)
{
    constexpr int Bars = 48;
    // 0 stands for "none found yet". An edge of 0 has no logarithm, so it does not count here, and
    // BarOf later lifts it to Least, into the first bar.
    double Least = 0;
    for (const TSvgSeries& S : Series)
        for (const auto& [From, Count] : S.Points)
            if (From > 0 && (Least == 0 || From < Least))
                Least = From;
    if (Least == 0)
        Least = 0.001;
    // Keeps the range from being empty: with Least and Most both 2, Most becomes 3. Otherwise L1 -
    // L0 would be almost nothing and the scale useless.
    Most = std::max(Most, Least * 1.5);
    // The tiny addition puts Most itself just short of 48, in the last bar, number 47.
    const double L0 = std::log10(Least), L1 = std::log10(Most) + 1e-9;
    const auto BarOf = [&](double Ms) {
        // From 1 to 100, a value of 5 is at 0.699 / 2 * 48 = 16.8, so in bar 16. The clamp brings
        // values past Most into the last bar.
        const double At = (std::log10(std::max(Ms, Least)) - L0) / (L1 - L0) * Bars;
        return std::clamp(static_cast<int>(At), 0, Bars - 1);
    };
    std::vector<std::vector<double>> Counts(Series.size(), std::vector<double>(Bars, 0.0));
    double Tallest = 0;
    // Tallest follows the gathered bars, not the points, since several edges may share a bar; +=
    // yields the bar's new count for the comparison. All series share this one scale.
    for (std::size_t S = 0; S < Series.size(); ++S)
        for (const auto& [From, Count] : Series[S].Points)
            Tallest = std::max(Tallest, Counts[S][static_cast<std::size_t>(BarOf(From))] += Count);
    Tallest = Headroom(Tallest);
    std::string Out = Open(Title) + YAxis(Tallest, "count");
    // Ticks at 1, 2 and 5 of each decade within the range.
    for (int Power = static_cast<int>(std::floor(L0)); std::pow(10.0, Power) <= Most; ++Power)
        for (const double M : {1.0, 2.0, 5.0}) {
            const double V = std::pow(10.0, Power) * M;
            // The loop begins at the decade below Least, so its first ticks may lie outside the
            // range.
            if (V < Least || V > Most)
                continue;
            const double X = Left + (std::log10(V) - L0) / (L1 - L0) * PlotWidth;
            if (X < Left + 36 || X > Left + PlotWidth - 36)
                continue; // the ends have labels of their own
            Out += "<line x1=\"" + N(X) + "\" x2=\"" + N(X) + "\" y1=\"" + N(Top) + "\" y2=\""
                 + N(Top + PlotHeight) + "\" class=\"grid\"/>"
                 + Text(X, Top + PlotHeight + 16, PlainNumber(V), "middle");
        }
    // The range's ends, to three figures.
    const auto Figures = [](double V) {
        // 0.0123 has a logarithm between -2 and -1, which gives 2 + 2 = 4 decimals; 12.3 gets one,
        // and 1234 none.
        return Fixed(V, std::clamp(2 - static_cast<int>(std::floor(std::log10(V))), 0, 6));
    };
    Out += Text(Left, Top + PlotHeight + 16, Figures(Least), "start")
         + Text(Left + PlotWidth, Top + PlotHeight + 16, Figures(Most), "end");
    const double BarWidth = PlotWidth / Bars;
    // The series share each bar's width side by side: with two, 626 / 48 / 2 = 6.5 units each,
    // drawn one unit narrower for a gap. The max avoids dividing by zero.
    const double Each = BarWidth / static_cast<double>(std::max<std::size_t>(1, Series.size()));
    std::vector<std::pair<std::string, std::string>> Keys;
    for (std::size_t S = 0; S < Series.size(); ++S) {
        Keys.emplace_back(Series[S].Name, Series[S].Colour);
        for (int B = 0; B < Bars; ++B) {
            const double C = Counts[S][static_cast<std::size_t>(B)];
            if (C == 0)
                continue;
            const double H = C / Tallest * PlotHeight;
            Out += "<rect x=\"" + N(Left + B * BarWidth + static_cast<double>(S) * Each) + "\" y=\""
                 + N(Top + PlotHeight - H) + "\" width=\"" + N(std::max(1.0, Each - 1)) + "\" height=\""
                 + N(H) + "\" fill=\"" + Series[S].Colour + "\"><title>" + Fixed(C, 0) + "</title></rect>";
        }
    }
    return Out + Legend(Keys) + XLabelText(XLabel) + "</svg>";
}

std::string MarkChart(const std::string& Title, const std::string& XLabel, double XMax,
                      const std::vector<TSvgKind>& Kinds, const std::vector<TSvgMark>& Marks)
{
    // The strip is 28 + 60 + 44 = 132 units tall, not Height, so it writes its own svg head
    // instead of calling Open.
    constexpr double StripTop = Top, StripHeight = 60;
    constexpr double Tall = StripTop + StripHeight + Bottom;
    XMax = XMax > 0 ? XMax : 1;
    // One column a unit of width: its mark the highest kind in it.
    constexpr auto Columns = static_cast<std::size_t>(PlotWidth);
    // -1 marks an empty column; otherwise it holds an index into Kinds.
    std::vector<int> Column(Columns, -1);
    std::vector<std::size_t> Tally(Kinds.size(), 0);
    for (const TSvgMark& M : Marks) {
        // A kind out of range is neither counted nor drawn; it would index past Tally and Kinds.
        if (M.Kind >= Kinds.size())
            continue;
        ++Tally[M.Kind];
        // An x of XMax gives 626, one past the end, so it is held to column 625; a negative x goes
        // to column 0 before the cast to unsigned.
        const auto C = std::min(Columns - 1, static_cast<std::size_t>(std::max(0.0, M.X / XMax * PlotWidth)));
        Column[C] = std::max(Column[C], static_cast<int>(M.Kind));
    }
    std::string Out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + N(Width) + " " + N(Tall)
                    + "\" role=\"img\" aria-label=\"" + HtmlText(Title) + "\"><title>" + HtmlText(Title)
                    + "</title><rect x=\"" + N(Left) + "\" y=\"" + N(StripTop) + "\" width=\"" + N(PlotWidth)
                    + "\" height=\"" + N(StripHeight) + "\" class=\"plot\"/>";
    // Few marks are drawn wider, to be seen.
    const double Wide
        = std::clamp(PlotWidth / static_cast<double>(std::max<std::size_t>(1, Marks.size())) / 3, 1.0, 4.0);
    // Drawn left to right, so where marks are wider than a column, the one further right covers
    // its neighbour's edge whatever their kinds.
    for (std::size_t C = 0; C < Columns; ++C)
        if (Column[C] >= 0)
            Out += "<rect x=\"" + N(Left + static_cast<double>(C)) + "\" y=\"" + N(StripTop) + "\" width=\""
                 + N(Wide) + "\" height=\"" + N(StripHeight) + "\" fill=\""
                 + Kinds[static_cast<std::size_t>(Column[C])].Colour + "\"/>";
    const double Step = NiceStep(XMax);
    for (const double V : Ticks(XMax, Step))
        Out += Text(Left + V / XMax * PlotWidth, StripTop + StripHeight + 16, Tick(V, Step), "middle");
    std::vector<std::pair<std::string, std::string>> Keys;
    // The tally counts each mark of a known kind, those hidden behind a higher kind in the same
    // column included.
    for (std::size_t K = 0; K < Kinds.size(); ++K)
        Keys.emplace_back(Kinds[K].Name + " " + std::to_string(Tally[K]), Kinds[K].Colour);
    return Out + Legend(Keys) + Text(Left + PlotWidth / 2, Tall - 6, XLabel, "middle") + "</svg>";
}
