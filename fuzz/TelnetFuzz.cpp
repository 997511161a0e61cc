// A hostile serial port server: whatever bytes it sends, in whatever pieces,
// the client's telnet reader gives the same data and events, holds no
// subnegotiation past its bound, and its negotiation answers stay few; its
// COM-PORT-OPTION answers give a line that can be run and timed by, or none.

#include "netport/ComPort.h"
#include "netport/Options.h"
#include "netport/Telnet.h"
#include "serial/LineFormat.h"

#include <cmath>
#include <map>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace netport;

struct TRead {
    std::string Data;
    std::vector<telnet::TEvent> Events;
};

TRead Read(const std::uint8_t* Stream, std::size_t Size, unsigned Seed)
{
    telnet::TReader Reader;
    TRead R;
    for (std::size_t At = 0; At < Size;) {
        Seed = Seed * 1103515245U + 12345U;
        const std::size_t Chunk = Seed == 0 ? Size : 1 + (Seed >> 16U) % 64;
        const std::size_t N = Chunk < Size - At ? Chunk : Size - At;
        Reader.Feed(Stream + At, N, R.Data, R.Events);
        At += N;
    }
    return R;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    // The first byte seeds the pieces; the rest is what the server sent.
    const TRead Pieces = Read(Data + 1, Size - 1, Data[0] + 1U);
    const TRead Whole = Read(Data + 1, Size - 1, 0);
    if (Pieces.Data != Whole.Data || Pieces.Events != Whole.Events)
        std::abort();
    if (Whole.Data.size() > Size)
        std::abort();
    telnet::TOptions Options({telnet::Binary, telnet::ComPortOption},
                             {telnet::Binary, telnet::SuppressGoAhead});
    std::string Answers = Options.Start();
    for (const telnet::TEvent& E : Whole.Events) {
        if (E.Data.size() > telnet::TReader::MaxSub)
            std::abort();
        if (E.Kind == telnet::TEvent::TKind::Negotiation)
            Answers += Options.Take(E.Verb, E.Option);
    }
    // A few answers an option each way, however many requests.
    if (Answers.size() > 2 * 256 * 4 * 3 + 12)
        std::abort();
    // The line the server's last answers to the four settings hold, taken as the link takes them.
    std::map<comport::TCommand, std::uint32_t> Replies;
    for (const telnet::TEvent& E : Whole.Events)
        if (E.Kind == telnet::TEvent::TKind::Subnegotiation && E.Option == telnet::ComPortOption
            && !E.Truncated)
            if (const auto R = comport::ReplyOf(E.Data))
                Replies[R->Command] = R->Value;
    const comport::TLineAnswer Answer = comport::LineAnswered(
        serial::TestLine(), Replies[comport::TCommand::SetBaudRate], Replies[comport::TCommand::SetDataSize],
        Replies[comport::TCommand::SetParity], Replies[comport::TCommand::SetStopSize]);
    if (Answer.Line) {
        const double Cps = serial::CharactersPerSecond(*Answer.Line);
        if (!(Cps > 0 && std::isfinite(Cps)) || !Answer.Nonsense.empty())
            std::abort();
    } else if (Answer.Nonsense.empty()) {
        std::abort();
    }
    return 0;
}
