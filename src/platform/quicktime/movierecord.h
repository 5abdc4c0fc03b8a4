// The records behind Movie, Track and Media. A movie decodes its first
// video stream with a MediaSource and keeps a cursor of two decoded
// pictures: the one shown at the movie's time and the one after it, so
// stepping decodes every frame once. Movie time 0 is the first frame the
// stream gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/mediasource.h"
#include "platform/quicktime/quicktime.h"

struct QTMovieRecord;
struct QTTrackRecord;

struct QTMediaRecord {
    QTTrackRecord* track = nullptr;
};

struct QTTrackRecord {
    QTMovieRecord* movie = nullptr;
    MediaStreamInfo stream;
    QTMediaRecord media;
};

struct QTMovieRecord {
    // Opens the file's first video stream; a QuickTime result.
    OSErr open(const std::string& utf8Path);

    // The frame shown at movie time t becomes `current`.
    OSErr seek(TimeValue t);
    // The time of the first frame after t, or -1.
    OSErr nextFrameTime(TimeValue t, bool edgeOK, TimeValue* found, TimeValue* duration);
    // Draws the current frame into the port when something changed.
    OSErr task();

    std::string path;
    MediaSource video;
    std::vector<std::unique_ptr<QTTrackRecord>> tracks; // audio and video streams, file order
    Rect natural = {0, 0, 0, 0};
    Rect box = {0, 0, 0, 0};
    TimeScale scale = 600;
    int64_t tickUnits = 0; // movie units per stream tick when exact, else 0
    TimeValue duration = 0;
    bool active = false;

    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    TimeValue time = 0;
    bool needsDraw = true;

private:
    TimeValue toMovieTime(const MediaPicture& picture, bool* fits) const;
    void readNext();
    OSErr restart();

    MediaPicture m_current;
    MediaPicture m_next;
    bool m_started = false;
    bool m_currentIsFirst = false;
    TimeValue m_currentTime = 0;
    bool m_nextValid = false;
    TimeValue m_nextTime = 0;
    OSErr m_decodeError = noErr;
    int64_t m_firstPts = 0; // the first frame's stream ticks: movie time 0
    double m_firstSeconds = 0.0;
    GWorldPtr m_drawnPort = nullptr;
};
