/*
 * Puts outages into words, JSON and JUnit cases; it neither waits for ports nor measures time. The
 * short messages are built from names and seconds that the caller passes in, and carry no line end
 * or program prefix. The summary, the JSON and the cases each walk the same list of outages in its
 * order.
 */
#include "Outage.h"

#include "Numbers.h"

// Three names give "A and B and C"; an empty list gives an empty string.
std::string JoinedNames(const std::vector<std::string>& Names)
{
    std::string Out;
    for (const std::string& N : Names)
        Out += (Out.empty() ? "" : " and ") + N;
    return Out;
}

std::string WentAwayText(const std::vector<std::string>& Names, double Allowed)
{
    // The time allowed is a setting and is written in its shortest form, while measured times
    // elsewhere here get one decimal.
    return JoinedNames(Names) + " went away; waiting up to " + PlainNumber(Allowed) + " s for "
         + (Names.size() == 1 ? "it" : "them") + " to come back";
}

std::string GoneText(const std::vector<std::string>& Names, double At)
{
    return JoinedNames(Names) + " went away during the test, " + Fixed(At, 1)
         + " s in (--reconnect SECONDS waits for a port to come back)";
}

std::string BackText(const std::vector<std::string>& Names, double Seconds)
{
    return JoinedNames(Names) + " back after " + Fixed(Seconds, 1) + " s; the run goes on";
}

std::string NotBackText(const std::vector<std::string>& Names, double Allowed)
{
    return JoinedNames(Names) + " did not come back within " + PlainNumber(Allowed) + " s";
}

std::string LateBackText(const std::vector<std::string>& Names, double Allowed, double Seconds)
{
    // Starts with the words of NotBackText, so both ways of missing the limit read alike.
    return NotBackText(Names, Allowed) + ": " + (Names.size() == 1 ? "it was" : "they were") + " back after "
         + Fixed(Seconds, 1) + " s, the opening counted";
}

std::string StillAwayText(const std::vector<std::string>& Names)
{
    return JoinedNames(Names) + (Names.size() == 1 ? " was" : " were") + " still away when the run ended";
}

std::string OutagesText(const std::vector<TOutage>& Outages, const char* Unit)
{
    if (Outages.empty())
        return {};
    double Away = 0;
    std::uint64_t Lost = 0;
    std::size_t Back = 0;
    for (const TOutage& O : Outages) {
        Away += O.Seconds;
        Lost += O.Lost;
        Back += O.Recovered ? 1 : 0;
    }
    // Two recovered outages of 1.5 s and 2 s that lost 3 probes give "outages: 2, 3.5 s in all, 3
    // probes lost to them, each back in time". If one had not recovered, the end would be "1 not
    // back".
    std::string Text
        = "outages: " + std::to_string(Outages.size()) + ", " + Fixed(Away, 1) + " s in all, "
        + std::to_string(Lost) + " " + Unit + (Lost == 1 ? "" : "s") + " lost to them, "
        + (Back == Outages.size() ? std::string(Outages.size() == 1 ? "back in time" : "each back in time")
                                  : std::to_string(Outages.size() - Back) + " not back")
        + "\n";
    for (const TOutage& O : Outages)
        Text += "  at " + Fixed(O.StartedAt, 1) + " s: " + JoinedNames(O.Ports) + " away "
              + Fixed(O.Seconds, 1) + " s" + (O.Recovered ? "" : ", not back") + "\n";
    return Text;
}

TJson OutagesJson(const std::vector<TOutage>& Outages)
{
    // Made an array from the start, so that no outages give an empty list rather than null.
    TJson All = TJson::array();
    for (const TOutage& O : Outages)
        All.push_back({{"started_s", JsonNumber(O.StartedAt, 3)},
                       {"seconds", JsonNumber(O.Seconds, 3)},
                       {"ports", O.Ports},
                       {"lost", O.Lost},
                       {"recovered", O.Recovered}});
    return All;
}

std::vector<TJUnitCase> OutageCases(const std::string& Class, const std::vector<TOutage>& Outages,
                                    const std::string& Why)
{
    std::vector<TJUnitCase> Cases;
    for (std::size_t I = 0; I < Outages.size(); ++I) {
        const TOutage& Out = Outages[I];
        // The values are given by position, so they must follow the order of the members in
        // TJUnitCase.
        TJUnitCase J{
            Class, "outage " + std::to_string(I + 1), Out.Seconds, TJUnitCase::TOutcome::Passed, {}, {}, {}};
        // Why is one text for the whole run and goes to each outage that did not end with the
        // ports back.
        if (!Out.Recovered) {
            J.Outcome = TJUnitCase::TOutcome::Error;
            J.Type = "outage";
            J.Message = Why.empty() ? "the run ended while a port was away" : Why;
        }
        Cases.push_back(std::move(J));
    }
    return Cases;
}
