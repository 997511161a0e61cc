/*
 * Keeps the client's telnet option negotiation in two tables indexed by option byte, one for what
 * the client does and one for what the server does. Start requests the wanted options; Take then
 * routes each verb from the server to Answer, which moves the state and picks the reply. Both
 * return bytes for the caller to send, empty when nothing is due. Start comes first: an option
 * still at No takes the server's verb as a fresh request, not an answer.
 */
#include "Options.h"

#include "Telnet.h"

namespace netport::telnet {
namespace {

// Answers to one option's requests before the rest go unanswered.
constexpr std::uint8_t AnswersEach = 4;

} // namespace

TOptions::TOptions(std::initializer_list<std::uint8_t> Ours, std::initializer_list<std::uint8_t> Theirs)
{
    for (const std::uint8_t O : Ours)
        FOurs[O].Wanted = true;
    for (const std::uint8_t O : Theirs)
        FTheirs[O].Wanted = true;
}

std::string TOptions::Start()
{
    std::string Out;
    for (std::size_t O = 0; O < FOurs.size(); ++O) {
        // Options agreed or still awaiting an answer are skipped, so a second call does not repeat
        // their requests.
        if (FOurs[O].Wanted && FOurs[O].State == TState::No) {
            FOurs[O].State = TState::WantYes;
            Out += Negotiation(Will, static_cast<std::uint8_t>(O));
        }
        if (FTheirs[O].Wanted && FTheirs[O].State == TState::No) {
            FTheirs[O].State = TState::WantYes;
            Out += Negotiation(Do, static_cast<std::uint8_t>(O));
        }
    }
    return Out;
}

std::string TOptions::Take(std::uint8_t Verb, std::uint8_t Option)
{
    // Will and Wont speak of the server's side and are answered with Do or Dont; Do and Dont speak
    // of ours.
    if (Verb == Will || Verb == Wont)
        return Answer(FTheirs[Option], Do, Dont, Option, Verb == Will);
    if (Verb == Do || Verb == Dont)
        return Answer(FOurs[Option], Will, Wont, Option, Verb == Do);
    return {};
}

std::string TOptions::Reply(TSide& Side, std::uint8_t Verb, std::uint8_t Option)
{
    // Counted for each side of an option: six Wills for an unwanted one get four Donts, and the
    // last two only raise FIgnored.
    if (Side.Answers >= AnswersEach) {
        ++FIgnored;
        return {};
    }
    ++Side.Answers;
    return Negotiation(Verb, Option);
}

std::string TOptions::Answer(TSide& Side, std::uint8_t Yes, std::uint8_t No, std::uint8_t Option, bool On)
{
    switch (Side.State) {
    case TState::No:
        // Off already, so silence; replying here could set two ends answering each other for ever.
        if (!On)
            return {};
        if (Side.Wanted) {
            Side.State = TState::Yes;
            return Reply(Side, Yes, Option);
        }
        return Reply(Side, No, Option);
    case TState::Yes:
        if (On)
            return {};
        // A later withdrawal is confirmed but does not set Refused, which records only answers to
        // our own requests.
        Side.State = TState::No;
        return Reply(Side, No, Option);
    case TState::WantNo:
        // Our refusal answered either way: it stands.
        Side.State = TState::No;
        return {};
    case TState::WantYes:
        // This is the answer to our request, so it gets no reply of its own.
        Side.State = On ? TState::Yes : TState::No;
        Side.Refused = !On;
        return {};
    }
    return {};
}

bool TOptions::Pending() const
{
    for (std::size_t O = 0; O < FOurs.size(); ++O)
        if (FOurs[O].State == TState::WantYes || FOurs[O].State == TState::WantNo
            || FTheirs[O].State == TState::WantYes || FTheirs[O].State == TState::WantNo)
            return true;
    return false;
}

bool TOptions::Refused(std::uint8_t& Option) const
{
    for (std::size_t O = 0; O < FOurs.size(); ++O) {
        // The lowest option number wins, whichever side refused; Option is untouched when the
        // result is false.
        if ((FOurs[O].Wanted && FOurs[O].Refused) || (FTheirs[O].Wanted && FTheirs[O].Refused)) {
            Option = static_cast<std::uint8_t>(O);
            return true;
        }
    }
    return false;
}

} // namespace netport::telnet
