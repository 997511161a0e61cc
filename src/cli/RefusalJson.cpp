/*
 * Builds small JSON objects about a port. The four builders that name a port through OpenedName,
 * and NoPortJson with the text as given, all start from Whose, then add their own keys.
 * OpenerFields holds no side or name, and OpenerJson merges its result in, so both forms of an
 * opener carry the same keys.
 */
#include "RefusalJson.h"

#include "portnames/PortText.h"

namespace {

TJson Whose(std::string_view Side, const std::string& Name)
{
    TJson Object = TJson::object();
    // An empty side leaves the key out instead of writing an empty string, so a reader tests for
    // its presence.
    if (!Side.empty())
        Object["side"] = Side;
    Object["name"] = Name;
    return Object;
}

} // namespace

TJson RefusalJson(std::string_view Side, const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                  const std::string& Text)
{
    TJson Object = Whose(Side, portnames::OpenedName(Port));
    Object["cause"] = portnames::OpenErrorName(Why.Error);
    // Each code's name becomes a key beside the fixed ones, so it must differ from them.
    for (const serial::TCauseCode& C : serial::CauseCodes(Why)) {
        if (C.IsText)
            Object[C.Name] = C.Text;
        else
            Object[C.Name] = C.Number;
    }
    Object["text"] = Text;
    return Object;
}

TJson NoPortJson(std::string_view Side, const std::string& Given, const std::string& Text)
{
    TJson Object = Whose(Side, Given);
    Object["cause"] = "not-a-port";
    Object["text"] = Text;
    return Object;
}

TJson StaleLockJson(std::string_view Side, const portnames::TPortChoice& Port, const serial::TStaleLock& Lock)
{
    TJson Object = Whose(Side, portnames::OpenedName(Port));
    Object["file"] = Lock.File;
    Object["pid"] = Lock.Pid;
    Object["held"] = Lock.Held;
    return Object;
}

TJson OpenerJson(std::string_view Side, const portnames::TPortChoice& Port, const serial::TOpener& Opener)
{
    TJson Object = Whose(Side, portnames::OpenedName(Port));
    Object.update(OpenerFields(Opener));
    return Object;
}

TJson NetworkPortJson(std::string_view Side, const portnames::TPortChoice& Port, const std::string& Reached)
{
    TJson Object = Whose(Side, portnames::OpenedName(Port));
    Object["address"] = Reached;
    return Object;
}

TJson OpenerFields(const serial::TOpener& Opener) { return {{"pid", Opener.Pid}, {"process", Opener.Name}}; }
