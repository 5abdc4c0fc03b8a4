#pragma once

// A movie's share of the whole session's progress: the session percent at the
// start of its audio phase and of its video phase, and how many session
// percent one percent of a phase is worth.
struct ProgressSpan {
    double audioStart = 0.0;
    double videoStart = 0.0;
    double scale = 0.0;
};
