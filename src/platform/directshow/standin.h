// Controls of the DirectShow stand-in that stand for the state of a
// machine rather than a call of the platform.
#pragma once

#include <string>
#include <vector>

// Decoders taken as not installed on this machine, by FFmpeg codec name
// ("aac", "h264", "pcm_s16le", ...): connecting a grabber to a stream coded
// with one of them fails, as it does on a machine without the filter.
// Process-wide; an empty list (the start) means everything is installed.
// Takes effect for connections made afterwards.
void DirectShowSetMissingDecoders(const std::vector<std::string>& codecNames);
std::vector<std::string> DirectShowMissingDecoders();

// Whether this machine's video decoders hand RGB24 over top row first (a
// negative biHeight in the connected VIDEOINFOHEADER) whatever was asked, as
// some decoders do. Process-wide, false at the start; takes effect for
// connections made afterwards.
void DirectShowSetTopDownDecoders(bool topDown);
bool DirectShowTopDownDecoders();

// A call that fails on this machine, as when a source cannot seek, a filter
// cannot start streaming, or a decoder breaks down part way through a movie:
//   SetPositions  IMediaSeeking::SetPositions answers E_FAIL;
//   Run           IMediaControl::Run answers E_FAIL;
//   Decode        the decoder in front of a grabber fails instead of giving
//                 a sample: that stream ends and the run with EC_ERRORABORT.
// It fails from its fromUse-th use on (1: the next), counted from when this
// is set. Process-wide, one call at a time; None (the start) clears it.
enum class DirectShowCall { None, SetPositions, Run, Decode };
void DirectShowSetFailingCall(DirectShowCall call, int fromUse = 1);

// The stand-in's side: counts a use of call and answers whether it fails.
bool DirectShowCallFails(DirectShowCall call);

// How many objects of the stand-in (graphs, filters, enumerators, samples)
// are alive now: a client that releases everything brings it back to where
// it was.
long DirectShowLiveObjects();
