/*
 * Splits a telnet stream into data and events byte by byte, and builds the escaped sequences for
 * the other direction. The parse state lives in the reader, so a sequence cut between two Feed
 * calls resumes where it stopped. Feed hands the byte after an IAC to AfterIac, which picks the
 * next state.
 */
#include "Telnet.h"

namespace netport::telnet {

void TReader::AfterIac(std::uint8_t B, std::string& Data, std::vector<TEvent>& Events)
{
    // Set first, so a doubled IAC or a plain command returns to data; the verbs and SB override it
    // below.
    FState = TState::Data;
    if (B == Iac) {
        Data += static_cast<char>(B);
    } else if (B == Do || B == Dont || B == Will || B == Wont) {
        FVerb = B;
        FState = TState::Option;
    } else if (B == Sb) {
        FState = TState::SubOption;
    } else {
        // A lone SE outside a subnegotiation is a command like any other.
        Events.push_back({TEvent::TKind::Command, B, 0, {}, false});
    }
}

void TReader::Feed(const std::uint8_t* Bytes, std::size_t Size, std::string& Data,
                   std::vector<TEvent>& Events)
{
    for (std::size_t I = 0; I < Size; ++I) {
        const std::uint8_t B = Bytes[I];
        switch (FState) {
        case TState::Data:
            if (B == Iac)
                FState = TState::Iac;
            else
                Data += static_cast<char>(B);
            break;
        case TState::Iac: AfterIac(B, Data, Events); break;
        case TState::Option:
            Events.push_back({TEvent::TKind::Negotiation, FVerb, B, {}, false});
            FState = TState::Data;
            break;
        case TState::SubOption:
            FSub = {TEvent::TKind::Subnegotiation, Sb, B, {}, false};
            FState = TState::Sub;
            break;
        case TState::Sub:
            if (B == Iac) {
                FState = TState::SubIac;
            } else if (FSub.Data.size() < MaxSub) {
                FSub.Data += static_cast<char>(B);
            } else {
                FSub.Truncated = true;
            }
            break;
        case TState::SubIac:
            if (B == Iac) {
                // The pair counts as one byte towards MaxSub: with 255 held it fills the last
                // place, and one more byte only sets Truncated.
                if (FSub.Data.size() < MaxSub)
                    FSub.Data += static_cast<char>(B);
                else
                    FSub.Truncated = true;
                FState = TState::Sub;
            } else {
                // SE ends it; anything else after IAC ends it too (RFC 855 asks
                // for SE, and a peer that forgot it must not hold every byte after).
                Events.push_back(std::move(FSub));
                FSub = {};
                FState = TState::Data;
                // The byte is read as if its IAC had begun a new sequence: IAC SB 44 1 IAC WILL 3
                // gives the subnegotiation, then WILL 3.
                if (B != Se)
                    AfterIac(B, Data, Events);
            }
            break;
        }
    }
}

std::string Escaped(std::string_view Bytes)
{
    std::string Out;
    Out.reserve(Bytes.size());
    for (const char C : Bytes) {
        Out += C;
        if (static_cast<std::uint8_t>(C) == Iac)
            Out += C;
    }
    return Out;
}

std::string Negotiation(std::uint8_t Verb, std::uint8_t Option)
{
    return {static_cast<char>(Iac), static_cast<char>(Verb), static_cast<char>(Option)};
}

std::string Subnegotiation(std::uint8_t Option, std::string_view Payload)
{
    std::string Out{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(Option)};
    // Only the payload is doubled: the closing IAC must stay single, or the peer would take it for
    // payload.
    Out += Escaped(Payload);
    Out += static_cast<char>(Iac);
    Out += static_cast<char>(Se);
    return Out;
}

} // namespace netport::telnet
