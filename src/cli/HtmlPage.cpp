/*
 * Builds the report by appending markup to one body string, so the order of the calls is the order
 * on the page. A cell with a path is looked up in the summary at the moment it is added, which
 * means the summary has to hold its figures by then and must outlive the page, since only a
 * reference to it is kept. Text wraps the finished body in head, style and footer without changing
 * it.
 */
#include "HtmlPage.h"

#include "TermText.h"

namespace {

// The class names here are the ones the methods below write (verdict, good, bad, n, note), so a
// rename has to be made in both places.
const char* const Style = R"(
body{font:15px/1.45 "DejaVu Sans",sans-serif;margin:24px auto;max-width:780px;color:#1b1b1b;background:#fff}
h1{font-size:22px;margin:0 0 12px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ccc}
.verdict{padding:10px 14px;border-radius:4px;font-size:17px;font-weight:bold}
.good{background:#e3f4e4;color:#1b5e20}.bad{background:#fde4e1;color:#8e1b10}
table{border-collapse:collapse;margin:6px 0}td,th{padding:3px 12px 3px 0;text-align:left;vertical-align:top}
th{font-weight:600;border-bottom:1px solid #ccc}td.n{text-align:right;font-variant-numeric:tabular-nums}
svg{width:100%;height:auto;margin:6px 0}svg .plot{fill:#fafafa;stroke:#999}svg .grid{stroke:#e2e2e2}
svg text{font:11px "DejaVu Sans",sans-serif;fill:#333}svg .legend{font-size:12px}
.note{color:#555;font-size:13px}figure{margin:14px 0}figcaption{font-weight:600;font-size:14px}footer{margin-top:32px;color:#777;font-size:12px}
)";

// The value at a dotted path ("pairs.0.round_trip_ms.p50"); null where there is none.
const TJson& At(const TJson& Root, const std::string& Path)
{
    // Static, because a reference to it is returned; every failed lookup shares this one null.
    static const TJson None;
    const TJson* Here = &Root;
    // For "a.b" the first pass takes "a" and moves From to 2, the second takes "b" and moves it to
    // 4, past the size of 3, which ends the loop.
    for (std::size_t From = 0; From <= Path.size();) {
        const std::size_t Dot = std::min(Path.find('.', From), Path.size());
        const std::string Key = Path.substr(From, Dot - From);
        // Digits are an index only inside an array; in an object "0" is looked up as a member
        // name. The check for an empty key matters because an empty string passes the digit test
        // and std::stoul would throw on it.
        if (Here->is_array() && !Key.empty() && Key.find_first_not_of("0123456789") == std::string::npos) {
            const std::size_t I = std::stoul(Key);
            if (I >= Here->size())
                return None;
            Here = &(*Here)[I];
        } else if (Here->is_object() && Here->contains(Key)) {
            Here = &(*Here)[Key];
        } else {
            return None;
        }
        From = Dot + 1;
    }
    return *Here;
}

} // namespace

THtmlPage::THtmlPage(const std::string& Title, const TJson& Summary) : FSummary(Summary), FTitle(Title)
{
    FBody = "<h1>" + HtmlText(Title) + "</h1>\n";
}

void THtmlPage::Verdict(bool Good, const std::string& Path)
{
    // The colour comes from Good and the words from the summary; nothing here compares the two, so
    // the caller has to keep them in agreement.
    FBody += std::string("<p class=\"verdict ") + (Good ? "good" : "bad") + "\">" + Cell(Figure(Path))
           + "</p>\n";
}

void THtmlPage::Section(const std::string& Heading) { FBody += "<h2>" + HtmlText(Heading) + "</h2>\n"; }

void THtmlPage::Facts(const std::vector<std::pair<std::string, TCell>>& Rows)
{
    FBody += "<table>";
    for (const auto& [Label, Value] : Rows)
        FBody += "<tr><th scope=\"row\">" + HtmlText(Label) + "</th><td>" + Cell(Value) + "</td></tr>";
    FBody += "</table>\n";
}

void THtmlPage::Table(const std::vector<std::string>& Head, const std::vector<std::vector<TCell>>& Rows)
{
    FBody += "<table><tr>";
    for (const std::string& H : Head)
        FBody += "<th>" + HtmlText(H) + "</th>";
    FBody += "</tr>";
    for (const auto& Row : Rows) {
        FBody += "<tr>";
        // Only a figure that is a number in the summary is aligned right; fixed words stay left
        // even if they are digits.
        for (const TCell& C : Row)
            FBody += std::string(!C.Path.empty() && At(FSummary, C.Path).is_number() ? "<td class=\"n\">"
                                                                                     : "<td>")
                   + Cell(C) + "</td>";
        FBody += "</tr>";
    }
    FBody += "</table>\n";
}

void THtmlPage::Drawing(const std::string& Caption, const std::string& Svg)
{
    // Svg goes in as it is, unlike the caption, so any text inside it must already be escaped.
    FBody += "<figure><figcaption>" + HtmlText(Caption) + "</figcaption>" + Svg + "</figure>\n";
}

void THtmlPage::Note(const std::string& Words) { FBody += "<p class=\"note\">" + HtmlText(Words) + "</p>\n"; }

std::string THtmlPage::Cell(const TCell& C) const
{
    if (C.Path.empty())
        return HtmlText(C.Words);
    // A missing figure reads "none". A string is taken out by value because dump would put quotes
    // round it, while numbers do go through dump and so have the digits JSON would give them.
    const TJson& Value = At(FSummary, C.Path);
    const std::string Shown = Value.is_null()    ? std::string("none")
                            : Value.is_string()  ? Value.get<std::string>()
                            : Value.is_boolean() ? std::string(Value.get<bool>() ? "yes" : "no")
                                                 : Value.dump();
    return "<span data-json=\"" + HtmlText(C.Path) + "\">" + HtmlText(Shown) + "</span>";
}

std::string THtmlPage::Text() const
{
    // The policy refuses everything a page could load or run; inline style has to be allowed by
    // name or the page's own style block would be ignored.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
           "'unsafe-inline'\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"generator\" content=\"portbench-cli " PORTBENCH_VERSION "\"><title>"
         + HtmlText(FTitle) + "</title><style>" + Style + "</style></head><body>\n" + FBody
         + "<footer>portbench-cli " PORTBENCH_VERSION "</footer>\n</body></html>\n";
}
