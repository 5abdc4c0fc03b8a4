/*
 * Defines the permitted option values once and words them for the user. The set is built on the
 * first call of optionRanges() and shared by reference afterwards.
 */
#include "core/optionranges.h"

#include <wx/translation.h>

#include <algorithm>
#include <cmath>

int SteppedRange::lastPosition() const
{
    // Rounded because a product just below a whole number would lose the last step if truncated.
    // Audio quality gives (1.0 + 0.1) * 10 = 11, so positions run from 0 to 11.
    return static_cast<int>(std::lround((highest - lowest) * stepsPerUnit));
}

const OptionRanges& optionRanges()
{
    static const OptionRanges ranges = [] {
        OptionRanges r;
        r.channels = {1, 2};
        r.sampleRates = {22050, 44100, 48000};
        r.audioQuality = SteppedRange{-0.1, 1.0, 10};
        r.bitrate = WholeRange{1000, 10000};
        r.rescaleSide = WholeRange{128, 4096};
        return r;
    }();
    return ranges;
}

bool isOneOf(const std::vector<int32_t>& values, int32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

wxString rangeText(const WholeRange& range)
{
    // TRANSLATORS: a range of whole numbers, "1000 to 10000".
    return wxString::Format(_("%d to %d"), range.lowest, range.highest);
}

wxString rangeText(const SteppedRange& range)
{
    // Counts the powers of ten needed to reach stepsPerUnit: 1 gives 0 decimals, 10 gives 1, 20
    // gives 2.
    int decimals = 0;
    for (int step = 1; step < range.stepsPerUnit; step *= 10)
        ++decimals;
    // TRANSLATORS: a range of numbers with decimals, "-0.1 to 1.0".
    return wxString::Format(_("%s to %s"), wxString::FromCDouble(range.lowest, decimals),
                            wxString::FromCDouble(range.highest, decimals));
}

wxString choiceText(const std::vector<int32_t>& values, const wxString& separator, const wxString& last)
{
    // TRANSLATORS: joins the last two values of a list, "44100 or 48000";
    // keep the spaces.
    const wxString lastJoin = last.empty() ? _(" or ") : last;
    wxString text;
    for (size_t i = 0; i < values.size(); ++i) {
        // Of three values, the second follows the separator and the third lastJoin; a single value
        // gets neither.
        if (i > 0)
            text += i + 1 == values.size() ? lastJoin : separator;
        text += wxString::Format("%d", values[i]);
    }
    return text;
}
