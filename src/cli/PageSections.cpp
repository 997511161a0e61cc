/*
 * Turns lists in a run's summary into titled tables on a report page. Refusals and network ports
 * go through one shared routine that needs only the list's key, its fields and their headings;
 * outages build their own rows, since one of their cells is put together from several names.
 * Holder is read for how many entries there are, while most cells get a dotted path that starts
 * with Prefix, so the two must point at the same place in the summary.
 */
#include "PageSections.h"

#include <vector>

namespace {

// A table of the summary's list List, a row each entry: its side where the
// entries have one (a cable test's ports have none: the column is left out),
// then the fields Keys under the headings Heads.
void ListSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix, const char* List,
                 const char* Title, const std::vector<const char*>& Keys,
                 const std::vector<std::string>& Heads)
{
    const TJson& Entries = Holder[List];
    if (Entries.empty())
        return;
    // The first entry decides for the whole table, which keeps the rows equally wide; the return
    // above makes sure there is one.
    const bool Sides = Entries[0].contains("side");
    std::vector<std::vector<THtmlPage::TCell>> Rows;
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        // With Prefix "pairs.1.", List "refused" and I 0, the key "name" gives
        // "pairs.1.refused.0.name".
        const std::string At = Prefix + List + "." + std::to_string(I) + ".";
        std::vector<THtmlPage::TCell> Row;
        if (Sides)
            Row.push_back(THtmlPage::Figure(At + "side"));
        for (const char* Key : Keys)
            Row.push_back(THtmlPage::Figure(At + Key));
        Rows.push_back(std::move(Row));
    }
    std::vector<std::string> Columns;
    if (Sides)
        Columns.emplace_back("side");
    // Heads must match Keys in number and order, as nothing here checks it.
    Columns.insert(Columns.end(), Heads.begin(), Heads.end());
    Page.Section(Title);
    Page.Table(Columns, Rows);
}

} // namespace

void RefusalsSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix)
{
    ListSection(Page, Holder, Prefix, "refused", "Ports refused", {"name", "cause", "text"},
                {"port", "cause", "why"});
}

void NetworkSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix)
{
    ListSection(Page, Holder, Prefix, "network_ports", "Network ports", {"name", "address"},
                {"port", "server reached at"});
}

void OutagesSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix)
{
    const TJson& All = Holder["outages"];
    if (All.empty())
        return;
    std::vector<std::vector<THtmlPage::TCell>> Rows;
    for (std::size_t I = 0; I < All.size(); ++I) {
        const std::string O = Prefix + "outages." + std::to_string(I) + ".";
        std::string Ports;
        // The names "COM3" and "COM4" become "COM3, COM4", passed as words because no single path
        // leads to the joined text.
        for (const TJson& N : All[I]["ports"])
            Ports += (Ports.empty() ? "" : ", ") + N.get<std::string>();
        Rows.push_back({THtmlPage::Figure(O + "started_s"), THtmlPage::Figure(O + "seconds"),
                        THtmlPage::Words(Ports), THtmlPage::Figure(O + "lost"),
                        THtmlPage::Figure(O + "recovered")});
    }
    Page.Section("Outages");
    Page.Table({"at, s", "lasted, s", "ports away", "lost to it", "back"}, Rows);
    Page.Note(
        "A port went away and the run waited for it (--reconnect): what was in flight then is lost to the "
        "outage, not counted as a fault of the device.");
}
