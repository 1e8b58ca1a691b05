// The preference file reader: whatever it accepts, it writes back to a text it reads the same way.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Platform/DefaultsJson.h"

#include <cstdlib>

std::vector<QByteArray> fuzzSeeds()
{
    return {
        R"({"flag": true, "count": 3, "ratio": 2.5, "name": "Quillet"})",
        R"({"blob": {"data": "AAEC"}, "list": [1, 2.0, "three", [false]], "nested": {"a": {"b": []}}})",
        R"({"tiny": 1e-300, "huge": -1.7976931348623157e308, "whole": 9007199254740993})",
        R"({"text": "\u00e9\ud83d\ude00\n\t\"", "empty": ""})",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<DefaultsJson::Dictionary> parsed
        = DefaultsJson::parse(FuzzSupport::bytes(data, size));
    if (!parsed)
        return 0;
    const QByteArray written = DefaultsJson::serialize(*parsed);
    const std::optional<DefaultsJson::Dictionary> again = DefaultsJson::parse(written);
    if (!again || *again != *parsed)
        std::abort(); // a value that does not survive its own round trip
    return 0;
}
