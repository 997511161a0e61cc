#include "RefusalJson.h"

#include "TermText.h"
#include "portnames/PortText.h"

std::string RefusalJsonFields(const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                              const std::string& Text)
{
    std::string Fields = "\"name\": " + JsonString(portnames::OpenedName(Port)) + ", \"cause\": \""
                       + portnames::OpenErrorName(Why.Error) + "\"";
    for (const serial::TCauseCode& C : serial::CauseCodes(Why))
        Fields += ", \"" + std::string(C.Name)
                + "\": " + (C.IsText ? JsonString(C.Text) : std::to_string(C.Number));
    return Fields + ", \"text\": " + JsonString(Text);
}

std::string StaleLockJsonFields(const serial::TStaleLock& Lock)
{
    return "\"file\": " + JsonString(Lock.File) + ", \"pid\": " + std::to_string(Lock.Pid)
         + ", \"held\": " + JsonString(Lock.Held);
}

std::string OpenerJsonFields(const serial::TOpener& Opener)
{
    return "\"pid\": " + std::to_string(Opener.Pid) + ", \"process\": " + JsonString(Opener.Name);
}
