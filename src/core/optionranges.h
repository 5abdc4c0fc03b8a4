// The values the program offers for the output options of a movie, stated
// once: the movie configuration dialog builds its controls from them, kilnenc
// checks its options against them and shows them in --help, and every job of
// a session is checked against them before its movie starts (a batch list file
// may hold any number).
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

// Whole numbers from `lowest` to `highest`, both included.
struct WholeRange {
    int32_t lowest = 0;
    int32_t highest = 0;

    bool contains(int64_t value) const { return value >= lowest && value <= highest; }
};

// Numbers from `lowest` to `highest` in steps of 1 / `stepsPerUnit`: the
// positions of a slider, position 0 at `lowest`.
struct SteppedRange {
    double lowest = 0.0;
    double highest = 0.0;
    int stepsPerUnit = 1;

    // The position of `highest`: the number of steps from end to end.
    int lastPosition() const;
};

struct OptionRanges {
    std::vector<int32_t> channels;    // audio channels
    std::vector<int32_t> sampleRates; // audio sample rate, Hz
    SteppedRange audioQuality;        // Vorbis quality, in tenths
    WholeRange bitrate;               // maximum video bit rate, kbit/s
    WholeRange rescaleSide;           // width and height of rescaled pictures, pixels
};

const OptionRanges& optionRanges();

// Whether `value` is one of `values`.
bool isOneOf(const std::vector<int32_t>& values, int32_t value);

// A range as the program words it, in the user's language: "1000 to
// 10000"; "-0.1 to 1.0", with the decimals of one step and a decimal point
// whatever the language.
wxString rangeText(const WholeRange& range);
wxString rangeText(const SteppedRange& range);

// The values in their order, the last two joined by `last` (empty: " or "
// in the user's language): "22050, 44100 or 48000"; with "|" for both,
// "22050|44100|48000".
wxString choiceText(const std::vector<int32_t>& values, const wxString& separator = ", ",
                    const wxString& last = wxString());
