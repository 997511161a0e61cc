#include "RefusalJson.h"

#include "TermText.h"
#include "portnames/PortText.h"

std::string RefusalJsonFields(const portnames::TPortChoice& Port, const serial::TOpenResult& Why,
                              const std::string& Text)
{
    std::string Fields = "\"name\": " + JsonString(Port.Name) + ", \"cause\": \""
                       + portnames::OpenErrorName(Why.Error) + "\"";
    for (const serial::TCauseCode& C : serial::CauseCodes(Why))
        Fields += ", \"" + std::string(C.Name)
                + "\": " + (C.IsText ? JsonString(C.Text) : std::to_string(C.Number));
    return Fields + ", \"text\": " + JsonString(Text);
}
