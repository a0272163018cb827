// The markup converter: editor markup to SSML and SSML (stored or from the service) back.
#include "utils/ssml_converter.h"
#include "fuzz_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString ssml = SSMLConverter::toSSML(text);
    const auto back = SSMLConverter::fromSSML(ssml);
    FUZZ_CHECK(SSMLConverter::isValidSSML(ssml) == back.has_value());

    const auto parsed = SSMLConverter::fromSSML(text);
    FUZZ_CHECK(SSMLConverter::isValidSSML(text) == parsed.has_value());
    if (parsed) {
        FUZZ_CHECK(parsed->customText == parsed->customText.trimmed());
        (void)SSMLConverter::toSSML(parsed->customText);
    }
    return 0;
}
