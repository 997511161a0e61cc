#pragma once
// TOptions: a client's side of telnet option negotiation, RFC 1143's way: each
// option's state for either side (we do it, the server does it) changes only
// through a request and its answer, and a request for the state an option is
// already in is not answered, so no two ends can loop. Options the client
// does not want are refused; a server that asks again and again is answered a
// few times for each option, then no more.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace netport::telnet {

class TOptions {
public:
    // Ours: the options the client will do itself (WILL); Theirs: the ones it asks the server to do (DO).
    TOptions(std::initializer_list<std::uint8_t> Ours, std::initializer_list<std::uint8_t> Theirs);

    // The requests that open the session.
    std::string Start();
    // The server's Do, Dont, Will or Wont for Option: what to send back (often nothing).
    std::string Take(std::uint8_t Verb, std::uint8_t Option);

    // Agreed: we do Option; the server does Option.
    [[nodiscard]] bool Ours(std::uint8_t Option) const { return FOurs[Option].State == TState::Yes; }
    [[nodiscard]] bool Theirs(std::uint8_t Option) const { return FTheirs[Option].State == TState::Yes; }
    // Still waiting for an answer to one of our requests.
    [[nodiscard]] bool Pending() const;
    // Whether the server refused a wanted option (either side); Option says the first.
    [[nodiscard]] bool Refused(std::uint8_t& Option) const;
    // Requests the server repeated past the answers it was given.
    [[nodiscard]] unsigned Ignored() const { return FIgnored; }

private:
    enum class TState : std::uint8_t { No, Yes, WantNo, WantYes };
    struct TSide {
        TState State = TState::No;
        bool Wanted = false;
        bool Refused = false;
        std::uint8_t Answers = 0;
    };
    // Side: ours answered with Will/Wont, theirs with Do/Dont.
    std::string Answer(TSide& Side, std::uint8_t Yes, std::uint8_t No, std::uint8_t Option, bool On);
    std::string Reply(TSide& Side, std::uint8_t Verb, std::uint8_t Option);

    std::array<TSide, 256> FOurs{};
    std::array<TSide, 256> FTheirs{};
    unsigned FIgnored = 0;
};

} // namespace netport::telnet
