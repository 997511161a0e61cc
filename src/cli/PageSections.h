#pragma once
// Sections that every report page holds alike: the ports refused, the
// network ports and the addresses their servers were reached at, and the
// outages (--reconnect). Prefix is where in the summary their list stands
// ("pairs.1." for a pair of several, "" for the summary itself).

#include "HtmlPage.h"
#include "Json.h"

#include <string>

// Nothing where the list is empty.
void RefusalsSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix);
void NetworkSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix);
void OutagesSection(THtmlPage& Page, const TJson& Holder, const std::string& Prefix);
