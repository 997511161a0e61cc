#include "PageSections.h"

#include <vector>

void RefusalsSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix)
{
    const TJson& Refused = Holder["refused"];
    if (Refused.empty())
        return;
    // A cable test's ports have no side: the column is left out.
    const bool Sides = Refused[0].contains("side");
    std::vector<std::vector<THtmlPage::TCell>> Rows;
    for (std::size_t I = 0; I < Refused.size(); ++I) {
        const std::string R = Prefix + "refused." + std::to_string(I) + ".";
        std::vector<THtmlPage::TCell> Row;
        if (Sides)
            Row.push_back(THtmlPage::Figure(R + "side"));
        for (const char* Key : {"name", "cause", "text"})
            Row.push_back(THtmlPage::Figure(R + Key));
        Rows.push_back(std::move(Row));
    }
    Page.Section("Ports refused");
    Page.Table(Sides ? std::vector<std::string>{"side", "port", "cause", "why"}
                     : std::vector<std::string>{"port", "cause", "why"},
               Rows);
}

void NetworkSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix)
{
    const TJson& Ports = Holder["network_ports"];
    if (Ports.empty())
        return;
    const bool Sides = Ports[0].contains("side");
    std::vector<std::vector<THtmlPage::TCell>> Rows;
    for (std::size_t I = 0; I < Ports.size(); ++I) {
        const std::string N = Prefix + "network_ports." + std::to_string(I) + ".";
        std::vector<THtmlPage::TCell> Row;
        if (Sides)
            Row.push_back(THtmlPage::Figure(N + "side"));
        Row.push_back(THtmlPage::Figure(N + "name"));
        Row.push_back(THtmlPage::Figure(N + "address"));
        Rows.push_back(std::move(Row));
    }
    Page.Section("Network ports");
    Page.Table(Sides ? std::vector<std::string>{"side", "port", "server reached at"}
                     : std::vector<std::string>{"port", "server reached at"},
               Rows);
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
