// Controls of the QuickTime stand-in that stand for the state of a machine
// rather than a call of the platform.
#pragma once

// A call that fails on this machine, as when a codec breaks down part way
// through a movie or an offscreen picture's memory has been purged:
//   FillBuffer           MovieAudioExtractionFillBuffer answers codecErr;
//   GetCurrentTime       MovieAudioExtractionGetProperty of the current time
//                        answers paramErr;
//   LockPixels           LockPixels answers false;
//   MoviesTask           MoviesTask draws nothing and leaves codecErr;
//   NextInterestingTime  GetMovieNextInterestingTime answers -1 and leaves
//                        codecErr.
// It fails from its fromUse-th use on (1: the next), counted from when this
// is set. Process-wide, one call at a time; None (the start) clears it.
enum class QuickTimeCall { None, FillBuffer, GetCurrentTime, LockPixels, MoviesTask, NextInterestingTime };
void QuickTimeSetFailingCall(QuickTimeCall call, int fromUse = 1);

// The stand-in's side: counts a use of call and answers whether it fails.
bool QuickTimeCallFails(QuickTimeCall call);
