/*
 * Implements movies that are drawn on request into an offscreen picture and stepped through frame
 * by frame. NewMovieFromProperties opens the file and registers the movie, its tracks and their
 * media, and the other calls check their argument against that registry. Setting the time or port
 * only stores it and marks the movie for drawing; MoviesTask then decodes and draws. Drawing and
 * stepping share one decode cursor, which moves forward cheaply but goes back only by restarting
 * at the first frame. Most results are left in the toolbox's error state, because many of the
 * calls return no error themselves.
 */
#include "platform/quicktime/movierecord.h"

#include <climits>
#include <cmath>
#include <new>
#include <sys/stat.h>

#include "platform/quicktime/cfstring.h"
#include "platform/quicktime/gworldrecord.h"
#include "platform/quicktime/movietoolbox.h"
#include "platform/quicktime/objectregistry.h"
#include "platform/quicktime/standin.h"

namespace {

// The movie, if theMovie is one and the toolbox is entered; otherwise null
// with the error recorded.
QTMovieRecord* readyMovie(Movie theMovie)
{
    if (movieToolboxReady() != noErr)
        return nullptr;
    if (!isLive<QtObjectKind::Movie>(theMovie)) {
        setMoviesError(invalidMovie);
        return nullptr;
    }
    return theMovie;
}

} // namespace

OSErr QTMovieRecord::open(const std::string& utf8Path)
{
    path = utf8Path;
    struct stat info;
    if (stat(utf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return fnfErr;
    MediaSource::Options options;
    options.timesFromStreamStart = true;
    int opened = video.open(utf8Path, MediaKind::Video, 0, options);
    if (opened == kMediaErrorNoDecoder)
        return cantFindHandler;
    if (opened != kMediaOk)
        return noMovieFound;
    const MediaStreamInfo& stream = video.stream();
    // Rect sides are 16-bit signed values, so a larger picture could not be described by the
    // bounds set next.
    if (stream.width > 32767 || stream.height > 32767)
        return invalidMovie;
    natural = {0, 0, SInt16(stream.height), SInt16(stream.width)};
    // A movie starts with its box equal to its natural bounds, whatever the
    // shape of its pixels: the whole stored picture is drawn.
    box = natural;

    // Exact ticks when the stream's time base fits: movie time = ticks × num
    // in units of 1/den s.
    double seconds = stream.duration > 0 ? stream.duration : video.fileDuration();
    // A time base of 1001/30000 gives scale 30000 and 1001 units per tick. With 1/1000000, a 1200
    // s stream would need 1.2 billion units, over the limit of about 1.07 billion, so it takes the
    // fallback. The scale must be settled before restart, which already converts the second
    // frame's time.
    if (stream.timeBaseNum >= 1 && stream.timeBaseDen >= 1 && seconds * stream.timeBaseDen < INT32_MAX / 2) {
        scale = stream.timeBaseDen;
        tickUnits = stream.timeBaseNum;
    } else {
        // Times are rounded to 1/600 s here, and the zero in tickUnits tells toMovieTime to work
        // from seconds.
        scale = 600;
        tickUnits = 0;
    }
    // Movie time 0 is the first frame the stream gives, which is later than
    // the stream's start when it begins with frames that cannot be decoded
    // (a recording cut in the middle of a group of pictures).
    if (restart() != noErr)
        m_started = false; // tried again at the first draw or step
    // A 10 s stream whose first frame comes at 0.5 s lasts 9.5 s, or 5700 units at scale 600.
    seconds = std::max(0.0, seconds - m_firstSeconds);
    duration = TimeValue(std::min<double>(INT32_MAX, std::llround(seconds * scale)));

    for (const MediaStreamInfo& other : video.streams()) {
        if (other.kind == MediaKind::Other)
            continue;
        // Each track has its own allocation, so its address, handed out as a Track, stays the same
        // when the vector grows.
        auto track = std::make_unique<QTTrackRecord>();
        track->movie = this;
        track->stream = other;
        track->media.track = track.get();
        tracks.push_back(std::move(track));
    }
    return noErr;
}

TimeValue QTMovieRecord::toMovieTime(const MediaPicture& picture, bool* fits) const
{
    // With 1001 units per tick and a first frame at tick 3, tick 5 becomes 2002. In the fallback,
    // half a second after the first frame becomes 300 at scale 600. A picture before the first
    // frame, or past 32 bits, does not fit.
    int64_t value = tickUnits != 0 ? (picture.pts() - m_firstPts) * tickUnits
                                   : std::llround((picture.seconds() - m_firstSeconds) * scale);
    *fits = value >= 0 && value <= INT32_MAX;
    return TimeValue(*fits ? value : 0);
}

// Loads the picture after the current one. The end of the stream just leaves no next picture,
// while a decode failure is also kept in m_decodeError until the next restart. A picture whose
// time does not fit counts as no next picture.
void QTMovieRecord::readNext()
{
    int result = video.readPicture(m_next);
    m_nextValid = false;
    if (result == kMediaOk) {
        bool fits;
        m_nextTime = toMovieTime(m_next, &fits);
        m_nextValid = fits;
    } else if (result != kMediaEnd) {
        m_decodeError = codecErr;
    }
}

// Puts the cursor back on the first frame and reads the one after it. A stream that ends without
// giving any picture returns noErr with m_current invalid, so callers must test the picture as
// well as the error.
OSErr QTMovieRecord::restart()
{
    m_current.clear();
    m_next.clear();
    m_started = true;
    m_decodeError = noErr;
    if (video.rewind() != kMediaOk)
        return codecErr;
    int result = video.readPicture(m_current);
    if (result != kMediaOk) {
        m_current.clear();
        m_decodeError = result == kMediaEnd ? noErr : codecErr;
        return m_decodeError;
    }
    // These origins must be set before readNext, which subtracts them to get the next picture's
    // time.
    m_firstPts = m_current.pts();
    m_firstSeconds = m_current.seconds();
    m_currentTime = 0;
    m_currentIsFirst = true;
    readNext();
    return noErr;
}

// Moves the cursor to the last frame at or before t. With frames at 0, 20 and 40, seeking to 30
// stops at 20 with 40 held as next; seeking to 10 after that restarts and stops at 0. When the
// current frame is already the first, an earlier t needs no restart.
OSErr QTMovieRecord::seek(TimeValue t)
{
    if (!m_started || (t < m_currentTime && !m_currentIsFirst)) {
        OSErr err = restart();
        if (err != noErr)
            return err;
    }
    while (m_nextValid && m_nextTime <= t) {
        // The swap passes the old picture to m_next, which readNext then refills. m_nextTime has
        // to be saved first because readNext replaces it.
        m_current.swap(m_next);
        m_currentTime = m_nextTime;
        m_currentIsFirst = false;
        readNext();
    }
    // The error may belong to the frame after t, so m_current can be valid even when this is not
    // noErr.
    return m_decodeError;
}

// With frames at 0, 20 and 40, t = 20 finds 20 when edgeOK is set and 40 otherwise, and t = 50
// finds -1. The seek moves the cursor that task uses, so looking ahead of the movie's time can
// make the next draw restart.
OSErr QTMovieRecord::nextFrameTime(TimeValue t, bool edgeOK, TimeValue* found, TimeValue* frameDuration)
{
    *found = -1;
    OSErr err = seek(t);
    if (!m_current.isValid())
        return err;
    TimeValue answer = -1;
    if (m_currentTime > t || (edgeOK && m_currentTime == t))
        answer = m_currentTime; // t is before the first frame, or on a frame
    else if (m_nextValid)
        answer = m_nextTime;
    *found = answer;
    // The duration comes from the stream's frame rate, not from the gap between two frames: 25
    // frames a second at scale 600 gives 24. It stays 0 when no frame is found.
    if (frameDuration != nullptr) {
        *frameDuration = 0;
        const MediaStreamInfo& stream = video.stream();
        if (answer >= 0 && stream.frameRate > 0)
            *frameDuration = TimeValue(std::llround(scale / stream.frameRate));
    }
    // A decode error is returned even when a time was found, so a caller may receive both.
    return err;
}

OSErr QTMovieRecord::task()
{
    if (!active || port == nullptr)
        return noErr;
    // The movie does not own the port, so it is looked up again before every draw.
    if (!isLive<QtObjectKind::GWorld>(port))
        return paramErr; // the picture it was drawing into was disposed
    // A new port is drawn into even if nothing else has changed.
    if (!needsDraw && m_drawnPort == port)
        return noErr;
    OSErr err = seek(time);
    if (!m_current.isValid())
        return err;
    // Scaled to the picture's bounds, whatever they are.
    if (video.setPictureOutput(PictureLayout::Argb32, port->width, port->height) != kMediaOk)
        return paramErr;
    // The rows are written at the picture's padded row bytes, not at width × 4.
    if (video.convertPicture(m_current, port->pixels.data(), int(port->pixMap.rowBytes)) != kMediaOk)
        return codecErr;
    // Cleared only after a full draw, so a failed one is tried again at the next task.
    needsDraw = false;
    m_drawnPort = port;
    // The frame at the time is drawn; a frame after it that cannot be
    // decoded is the business of the step that looks for it.
    return noErr;
}

// --- Movie calls -----------------------------------------------------------

OSStatus NewMovieFromProperties(ItemCount inputPropertyCount, QTNewMoviePropertyElement* inputProperties,
                                ItemCount /*outputPropertyCount*/, QTNewMoviePropertyElement* /*outputProperties*/,
                                Movie* theMovie)
{
    if (theMovie == nullptr)
        return setMoviesError(paramErr);
    *theMovie = nullptr;
    OSErr ready = movieToolboxReady();
    if (ready != noErr)
        return ready;
    if (inputPropertyCount > 0 && inputProperties == nullptr)
        return setMoviesError(paramErr);

    const std::string* path = nullptr;
    bool active = false;
    // Each property gets its own status and a bad one does not stop the loop; the call fails for
    // its properties only if no usable path is left. When a path is given twice, the later one
    // counts, even if it is not a live string.
    for (ItemCount i = 0; i < inputPropertyCount; ++i) {
        QTNewMoviePropertyElement& property = inputProperties[i];
        property.propStatus = noErr;
        if (property.propClass == kQTPropertyClass_DataLocation &&
            property.propID == kQTDataLocationPropertyID_CFStringNativePath) {
            if (property.propValueSize != sizeof(CFStringRef) || property.propValueAddress == nullptr) {
                property.propStatus = kQTPropertyBadValueSizeErr;
                continue;
            }
            CFStringRef string = *static_cast<const CFStringRef*>(property.propValueAddress);
            // This points into the caller's string, which must stay alive until open has taken its
            // copy.
            path = stringOf(string);
            if (path == nullptr)
                property.propStatus = paramErr;
        } else if (property.propClass == kQTPropertyClass_NewMovieProperty &&
                   property.propID == kQTNewMoviePropertyID_Active) {
            if (property.propValueSize != sizeof(Boolean) || property.propValueAddress == nullptr) {
                property.propStatus = kQTPropertyBadValueSizeErr;
                continue;
            }
            active = *static_cast<const Boolean*>(property.propValueAddress) != 0;
        } else {
            property.propStatus = kQTPropertyNotSupportedErr;
        }
    }
    if (path == nullptr)
        return setMoviesError(couldNotResolveDataRef);

    auto* movie = new (std::nothrow) QTMovieRecord();
    if (movie == nullptr)
        return setMoviesError(memFullErr);
    OSErr err = movie->open(*path);
    if (err != noErr) {
        delete movie;
        return setMoviesError(err);
    }
    movie->active = active;
    // Registration waits until open has succeeded, so a failed movie can simply be deleted. Track
    // and media have separate addresses and kinds, and DisposeMovie must remove each of them.
    ObjectRegistry& registry = ObjectRegistry::instance();
    registry.add(movie, QtObjectKind::Movie);
    for (auto& track : movie->tracks) {
        registry.add(track.get(), QtObjectKind::Track);
        registry.add(&track->media, QtObjectKind::Media);
    }
    *theMovie = movie;
    return setMoviesError(noErr);
}

void DisposeMovie(Movie theMovie)
{
    ObjectRegistry& registry = ObjectRegistry::instance();
    if (!registry.remove(theMovie, QtObjectKind::Movie)) {
        setMoviesError(invalidMovie);
        return;
    }
    // The track records are freed with the movie, so their entries are removed while the addresses
    // can still be read. The port is left alone.
    for (auto& track : theMovie->tracks) {
        registry.remove(track.get(), QtObjectKind::Track);
        registry.remove(&track->media, QtObjectKind::Media);
    }
    delete theMovie;
    setMoviesError(noErr);
}

void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (naturalBounds == nullptr) {
        setMoviesError(paramErr);
        return;
    }
    *naturalBounds = movie != nullptr ? movie->natural : Rect{0, 0, 0, 0};
}

void GetMovieBox(Movie theMovie, Rect* boxRect)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (boxRect == nullptr) {
        setMoviesError(paramErr);
        return;
    }
    *boxRect = movie != nullptr ? movie->box : Rect{0, 0, 0, 0};
}

// Either output may be null, and an invalid movie sets the ones given to null.
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (port != nullptr)
        *port = movie != nullptr ? movie->port : nullptr;
    if (gdh != nullptr)
        *gdh = movie != nullptr ? movie->device : nullptr;
}

// A null port is accepted and detaches the movie, after which task draws nothing.
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return;
    if (port != nullptr && !isLive<QtObjectKind::GWorld>(port)) {
        setMoviesError(paramErr);
        return;
    }
    movie->port = port;
    movie->device = gdh;
    movie->needsDraw = true;
}

TimeScale GetMovieTimeScale(Movie theMovie)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    return movie != nullptr ? movie->scale : 0;
}

TimeValue GetMovieDuration(Movie theMovie)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    return movie != nullptr ? movie->duration : 0;
}

// Returns the time last stored in the movie; MoviesTask does not advance it.
TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return 0;
    if (currentTime != nullptr)
        *currentTime = TimeRecord{movie->time, movie->scale, 0};
    return movie->time;
}

// Nothing is decoded until the next task. The time is not limited to the duration: past the end,
// the last decoded frame is shown. Setting the same time again does not cause a redraw.
void SetMovieTimeValue(Movie theMovie, TimeValue newtime)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return;
    if (newtime < 0) {
        setMoviesError(paramErr);
        return;
    }
    if (newtime != movie->time)
        movie->needsDraw = true;
    movie->time = newtime;
}

// Only marks the movie; the drawing itself happens in MoviesTask.
OSErr UpdateMovie(Movie theMovie)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return GetMoviesError();
    movie->needsDraw = true;
    return noErr;
}

void MoviesTask(Movie theMovie, long /*maxMilliSecToUse*/)
{
    if (theMovie == nullptr) {
        movieToolboxReady();
        return; // no movie of ours is playing: nothing to service
    }
    QTMovieRecord* movie = readyMovie(theMovie);
    // There is no return value, so the result of the draw is recorded for GetMoviesError.
    if (movie != nullptr)
        setMoviesError(QuickTimeCallFails(QuickTimeCall::MoviesTask) ? OSErr(codecErr) : movie->task());
}

void GetMovieNextInterestingTime(Movie theMovie, short interestingTimeFlags, short numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate, TimeValue* interestingTime,
                                 TimeValue* interestingDuration)
{
    // Both outputs are set before any check, so each early return leaves "nothing found" behind.
    if (interestingTime != nullptr)
        *interestingTime = -1;
    if (interestingDuration != nullptr)
        *interestingDuration = 0;
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return;
    // Only the sign of the rate matters: backward search is refused, and any other rate gives the
    // same answer. The edge flag alone is not enough; a step or sample flag must come with it.
    if (interestingTime == nullptr || numMediaTypes < 0 || (numMediaTypes > 0 && whichMediaTypes == nullptr) ||
        rate < 0 || (interestingTimeFlags & (nextTimeStep | nextTimeMediaSample)) == 0) {
        setMoviesError(paramErr);
        return;
    }
    // Only video samples are stepped through.
    bool video = numMediaTypes == 0;
    for (short i = 0; i < numMediaTypes; ++i) {
        if (whichMediaTypes[i] == VideoMediaType || whichMediaTypes[i] == VisualMediaCharacteristic)
            video = true;
    }
    // Asking only for other media types is not an error; the time simply stays -1.
    if (!video) {
        setMoviesError(noErr);
        return;
    }
    if (QuickTimeCallFails(QuickTimeCall::NextInterestingTime)) {
        setMoviesError(codecErr);
        return;
    }
    bool edgeOK = (interestingTimeFlags & nextTimeEdgeOK) != 0;
    setMoviesError(movie->nextFrameTime(time, edgeOK, interestingTime, interestingDuration));
}

// The index starts at 1 and counts only tracks of the wanted kind. In a file with video, audio and
// audio streams, sound track 2 is the third track.
Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags)
{
    QTMovieRecord* movie = readyMovie(theMovie);
    if (movie == nullptr)
        return nullptr;
    if (index < 1 || (flags & (movieTrackMediaType | movieTrackCharacteristic)) == 0) {
        setMoviesError(paramErr);
        return nullptr;
    }
    // open makes no track of kind Other, so an unknown type matches nothing and the call returns
    // null.
    MediaKind wanted = MediaKind::Other;
    // When both flags are set, the type is read as a characteristic.
    if ((flags & movieTrackCharacteristic) != 0) {
        if (trackType == AudioMediaCharacteristic)
            wanted = MediaKind::Audio;
        else if (trackType == VisualMediaCharacteristic)
            wanted = MediaKind::Video;
    } else {
        if (trackType == SoundMediaType)
            wanted = MediaKind::Audio;
        else if (trackType == VideoMediaType)
            wanted = MediaKind::Video;
    }
    long seen = 0;
    for (auto& track : movie->tracks) {
        if (track->stream.kind == wanted && ++seen == index)
            return track.get();
    }
    return nullptr;
}

Media GetTrackMedia(Track theTrack)
{
    if (movieToolboxReady() != noErr)
        return nullptr;
    if (!isLive<QtObjectKind::Track>(theTrack)) {
        setMoviesError(invalidTrack);
        return nullptr;
    }
    // The media record is part of the track, so this pointer is valid only until the movie is
    // disposed.
    return &theTrack->media;
}
