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

// How many objects of the stand-in (graphs, filters, enumerators, samples)
// are alive now: a client that releases everything brings it back to where
// it was.
long DirectShowLiveObjects();
