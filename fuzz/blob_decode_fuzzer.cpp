// libFuzzer harness for the blob codec's decoder; the checks are in StorageChecks.h.
#include "StorageChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string fault = qbk::fuzz::CheckBlobDecode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
