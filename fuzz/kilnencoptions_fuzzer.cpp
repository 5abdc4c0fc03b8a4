// Fuzz target: the kilnenc option parser. The input is split at NUL bytes into
// the arguments after the program name. The parser either refuses them with a
// message, or gives options that all lie within their documented ranges and
// inputs that are the positional arguments, in order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/importerfactory.h"
#include "core/movierecords.h"
#include "kilnencoptions.h"
#include "scratch.h"
#include "wxasserts.h"

namespace {

constexpr size_t kMaxArguments = 64;

template <typename T>
bool oneOf(T value, std::initializer_list<T> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

void checkAccepted(const std::vector<std::string>& arguments, const KilnencOptions& options)
{
    // --help and --version answer and end: they need no input, and any other
    // option beside them is not acted on.
    const bool answersOnly = options.help || options.version;
    if (!answersOnly && options.inputs.empty())
        fuzzFault("accepted without an input");
    if (options.noEncode && options.saveBatch.empty() && !answersOnly)
        fuzzFault("accepted --no-encode without --save-batch");
    if (options.channels && !oneOf<int32_t>(*options.channels, {1, 2}))
        fuzzFault("channels %d", *options.channels);
    if (options.sampleRate && !oneOf<int32_t>(*options.sampleRate, {22050, 44100, 48000}))
        fuzzFault("sample rate %d", *options.sampleRate);
    if (options.audioQuality &&
        !(std::isfinite(*options.audioQuality) && *options.audioQuality >= -0.1f && *options.audioQuality <= 1.0f))
        fuzzFault("audio quality %.9g", *options.audioQuality);
    if (options.bitrate && (*options.bitrate < 1000 || *options.bitrate > 10000))
        fuzzFault("bitrate %d", *options.bitrate);
    if (options.quality && !oneOf<int32_t>(*options.quality, {QUALITY_FAST, QUALITY_BALANCED, QUALITY_BEST}))
        fuzzFault("quality %d", *options.quality);
    if (options.rescaleWidth.has_value() != options.rescaleHeight.has_value())
        fuzzFault("a rescale width without a height or the other way round");
    if (options.rescaleWidth && (*options.rescaleWidth < 128 || *options.rescaleWidth > 4096 ||
                                 *options.rescaleHeight < 128 || *options.rescaleHeight > 4096))
        fuzzFault("rescale %dx%d", *options.rescaleWidth, *options.rescaleHeight);
    if (options.rescaleAlg) {
        const std::vector<int32_t>& codes = rescaleAlgCodes();
        if (std::find(codes.begin(), codes.end(), *options.rescaleAlg) == codes.end())
            fuzzFault("rescale algorithm %d", *options.rescaleAlg);
    }
    if (options.importer != IMPORTER_DIRECTSHOW && options.importer != IMPORTER_QUICKTIME)
        fuzzFault("importer %d", options.importer);

    // Each input is one of the arguments, in their order, and turns back into
    // exactly its bytes: that is how the file is opened later. A name that
    // can't must be refused, not changed.
    size_t next = 0;
    for (const wxString& input : options.inputs) {
        const std::string bytes = input.utf8_string();
        bool found = false;
        for (; next < arguments.size() && !found; ++next)
            found = bytes == arguments[next];
        if (!found)
            fuzzFault("input '%s' is not one of the arguments, in order", bytes.c_str());
    }

    // Likewise the batch list name, the last one given. Only --save-batch
    // itself can take "--save-batch" or "--" as its value and succeed.
    std::optional<std::string> given;
    for (size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--save-batch" && i + 1 < arguments.size())
            given = arguments[++i];
        else if (arg.rfind("--save-batch=", 0) == 0)
            given = arg.substr(13);
    }
    if (given ? options.saveBatch.utf8_string() != *given : !options.saveBatch.empty())
        fuzzFault("the batch list name '%s' is not the one given", options.saveBatch.utf8_string().c_str());

    // The options reach a movie's encode options as they were given.
    encodeOptions encode;
    const encodeOptions defaults;
    options.applyTo(encode);
    if (encode.channels != options.channels.value_or(defaults.channels) ||
        encode.sampleRate != options.sampleRate.value_or(defaults.sampleRate) ||
        encode.audioQuality != options.audioQuality.value_or(defaults.audioQuality) ||
        encode.bitrate != options.bitrate.value_or(defaults.bitrate) ||
        encode.quality != options.quality.value_or(defaults.quality) ||
        encode.rescale != options.rescaleWidth.has_value() ||
        encode.rescaleWidth != options.rescaleWidth.value_or(defaults.rescaleWidth) ||
        encode.rescaleHeight != options.rescaleHeight.value_or(defaults.rescaleHeight) ||
        encode.rescaleAlg != options.rescaleAlg.value_or(defaults.rescaleAlg))
        fuzzFault("the parsed options do not reach the encode options");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    failOnToolkitAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size && arguments.size() < kMaxArguments; ++i)
        if (i == size || data[i] == 0) {
            arguments.emplace_back(text + start, i - start);
            start = i + 1;
        }

    KilnencOptions options;
    std::string error;
    if (parseKilnencOptions(arguments, options, error)) {
        if (!error.empty())
            fuzzFault("accepted with the message '%s'", error.c_str());
        checkAccepted(arguments, options);
    } else if (error.empty()) {
        fuzzFault("refused without a message");
    }
    return 0;
}
