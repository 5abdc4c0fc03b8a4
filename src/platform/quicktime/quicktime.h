/*
 * The QuickTime stand-in: the Movie Toolbox calls a QuickTime client uses to
 * open a movie, draw its frames into an offscreen picture while stepping
 * through it, and extract its sound as PCM; decoding is FFmpeg's, through
 * the platform's media source. Our own small version, spelled as the
 * QuickTime names so that code written against them reads the same.
 *
 * Behaviour a client can rely on:
 * - InitializeQTML answers 0; EnterMovies needs it, and every Movie Toolbox
 *   call needs EnterMovies (the state is process-wide and counted; calls
 *   outside the bracket fail with movieToolboxUninitialized). Disposing
 *   works at any time.
 * - A movie opens from a native path (a UTF-8 CFString); a file that cannot
 *   be read or has no video stream fails. Natural bounds are the stored
 *   picture size, and the movie box starts equal to them (whatever the shape
 *   of the pixels).
 * - Time scale: the video stream's time base when its ticks fit 32-bit
 *   movie times, else 600. Movie time 0 is the first frame the stream gives
 *   (frames before it that cannot be decoded have no time).
 * - GetMovieNextInterestingTime(nextTimeStep, 'vide') answers the time of
 *   the next frame after the given time, -1 after the last frame. Setting
 *   the time forward decodes on; setting it back starts decoding over.
 *   MoviesTask draws the frame shown at the movie time, scaled to the
 *   offscreen picture's bounds, as A,R,G,B bytes (alpha 0xFF), rows
 *   QTGetPixMapHandleRowBytes apart (always more than width × 4).
 * - Damage: what cannot be decoded is skipped (see the media source). A
 *   video stream whose end cannot be decoded makes the step past its last
 *   good frame answer -1 with codecErr in GetMoviesError (and MoviesTask
 *   fail the same way when there is no frame to draw); an audio stream's
 *   makes MovieAudioExtractionFillBuffer answer codecErr once its good
 *   audio has been handed out.
 * - Audio tracks are the file's audio streams in order. An extraction
 *   session reads the first one, converts to the asked 16-bit interleaved
 *   PCM (channels, rate) mixing down per the asked layout. FillBuffer fills
 *   up to the asked frames (and what the buffer holds); the fill that
 *   reaches the end also sets kQTMovieAudioExtractionComplete, later fills
 *   return 0 frames with the flag.
 * - Failing calls answer nonzero OSErr/OSStatus (or, for calls answering
 *   nothing, leave it in GetMoviesError); null and disposed objects are
 *   refused, never touched.
 */
#ifndef KILN_PLATFORM_QUICKTIME_H
#define KILN_PLATFORM_QUICKTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Basic types ------------------------------------------------------------ */

typedef int8_t SInt8;
typedef uint8_t UInt8;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef float Float32;
typedef double Float64;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt8 Boolean;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef long Size;
typedef unsigned long ByteCount;
typedef unsigned long ItemCount;
typedef SInt32 Fixed; /* 16.16 fixed point */

typedef char* Ptr;
typedef Ptr* Handle;

/* A four-character code; a 'abcd' literal gives the same value. */
#define KILN_FOUR_CC(a, b, c, d)                                                                                       \
    ((FourCharCode)(((UInt32)(UInt8)(a) << 24) | ((UInt32)(UInt8)(b) << 16) | ((UInt32)(UInt8)(c) << 8) |              \
                    (UInt32)(UInt8)(d)))

/* --- Results ---------------------------------------------------------------- */

enum {
    noErr = 0,
    fnfErr = -43, /* no such file */
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    badFormat = -206,               /* an audio format or layout not supported */
    couldNotResolveDataRef = -2000, /* no usable data location given */
    cantFindHandler = -2003,        /* no decoder for the stream */
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidMovie = -2010,
    movieToolboxUninitialized = -2020,
    noMovieFound = -2048, /* not a movie, or no video in it */
    qtmlUninitialized = -2093,
    kQTPropertyReadOnlyErr = -2191, /* cannot be changed now */
    kQTPropertyNotSupportedErr = -2195,
    kQTPropertyBadValueSizeErr = -2196,
    codecErr = -8960 /* decoding failed part way */
};

/* --- Records ---------------------------------------------------------------- */

typedef struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
} Rect;

typedef SInt32 TimeValue; /* in the movie's time scale */
typedef SInt64 TimeValue64;
typedef SInt32 TimeScale; /* units per second */
typedef UInt32 TimeBase;  /* a time base's number; 0 for none */

/* A time: value / scale seconds. 16 bytes. */
typedef struct TimeRecord {
    SInt64 value;
    TimeScale scale;
    TimeBase base;
} TimeRecord;

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

typedef struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
} AudioChannelDescription;

typedef struct AudioChannelLayout {
    UInt32 mChannelLayoutTag;
    UInt32 mChannelBitmap; /* speakers as bits: 1 front left, 2 front right, 4 centre, 8 LFE, ... */
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
} AudioChannelLayout;

/* One buffer of audio: natural layout, so 16 bytes with the 8-byte pointer of
 * this platform (a list of n buffers takes AudioBufferListByteSize(n)). */
typedef struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;

typedef struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;

/* Bytes of an AudioBufferList holding n buffers. */
#define AudioBufferListByteSize(n) (offsetof(AudioBufferList, mBuffers) + (size_t)(n) * sizeof(AudioBuffer))

#if defined(__cplusplus)
static_assert(sizeof(TimeRecord) == 16, "TimeRecord is 16 bytes");
static_assert(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription is 40 bytes");
static_assert(sizeof(AudioChannelLayout) == 32, "AudioChannelLayout is 32 bytes");
#else
_Static_assert(sizeof(TimeRecord) == 16, "TimeRecord is 16 bytes");
_Static_assert(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription is 40 bytes");
_Static_assert(sizeof(AudioChannelLayout) == 32, "AudioChannelLayout is 32 bytes");
#endif

/* A sample description as the Movie Toolbox fills it. For sound the record
 * is a SoundDescription; its stream description and channel layout are read
 * with QTSoundDescriptionGetProperty. */
typedef struct SampleDescription {
    SInt32 descSize; /* bytes of the whole description */
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
} SampleDescription;
typedef SampleDescription* SampleDescriptionPtr;
typedef SampleDescriptionPtr* SampleDescriptionHandle;

typedef struct SoundDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 numChannels;
    SInt16 sampleSize;
    SInt16 reserved;
    Float64 sampleRate;
} SoundDescription;
typedef SoundDescription* SoundDescriptionPtr;
typedef SoundDescriptionPtr* SoundDescriptionHandle;

/* --- Objects (opaque) ------------------------------------------------------- */

typedef struct QTMovieRecord* Movie;
typedef struct QTTrackRecord* Track;
typedef struct QTMediaRecord* Media;
typedef struct QTGWorldRecord* GWorldPtr;
typedef GWorldPtr CGrafPtr;
typedef struct QTGDeviceRecord** GDHandle;
typedef struct QTColorTable** CTabHandle;
typedef struct PixMap PixMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;
typedef UInt32 GWorldFlags;
typedef struct MovieAudioExtractionRecord* MovieAudioExtractionRef;

/* --- Properties ------------------------------------------------------------- */

typedef OSType QTPropertyClass;
typedef OSType QTPropertyID;
typedef OSType QTPropertyValueType;
typedef void* QTPropertyValuePtr;
typedef const void* ConstQTPropertyValuePtr;

typedef struct QTNewMoviePropertyElement {
    QTPropertyClass propClass;
    QTPropertyID propID;
    ByteCount propValueSize;
    QTPropertyValuePtr propValueAddress;
    OSStatus propStatus; /* set per property: noErr, or why it was not used */
} QTNewMoviePropertyElement;

enum {
    kQTPropertyClass_DataLocation = KILN_FOUR_CC('d', 'l', 'o', 'c'),
    kQTDataLocationPropertyID_CFStringNativePath = KILN_FOUR_CC('c', 'f', 'n', 'p'),
    kQTPropertyClass_NewMovieProperty = KILN_FOUR_CC('m', 'p', 'r', 'p'),
    kQTNewMoviePropertyID_Active = KILN_FOUR_CC('a', 'c', 't', 'v'),

    kQTPropertyClass_SoundDescription = KILN_FOUR_CC('s', 'd', 'e', 's'),
    kQTSoundDescriptionPropertyID_AudioChannelLayout = KILN_FOUR_CC('c', 'l', 'a', 'y'),
    kQTSoundDescriptionPropertyID_AudioStreamBasicDescription = KILN_FOUR_CC('a', 's', 'b', 'd'),

    kQTPropertyClass_MovieAudioExtraction_Movie = KILN_FOUR_CC('x', 'm', 'o', 'v'),
    kQTPropertyClass_MovieAudioExtraction_Audio = KILN_FOUR_CC('x', 'a', 'u', 'd'),
    kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete = KILN_FOUR_CC('d', 'i', 's', 'c'),
    kQTMovieAudioExtractionMoviePropertyID_CurrentTime = KILN_FOUR_CC('t', 'i', 'm', 'e'),
    kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription = KILN_FOUR_CC('a', 's', 'b', 'd'),
    kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout = KILN_FOUR_CC('c', 'l', 'a', 'y')
};

/* Property flags answered by QTSoundDescriptionGetPropertyInfo. */
enum { kComponentPropertyFlagCanGetNow = 1 << 1, kComponentPropertyFlagCanSetNow = 1 << 3 };

/* --- Constants -------------------------------------------------------------- */

enum {
    VideoMediaType = KILN_FOUR_CC('v', 'i', 'd', 'e'),
    SoundMediaType = KILN_FOUR_CC('s', 'o', 'u', 'n'),
    VisualMediaCharacteristic = KILN_FOUR_CC('e', 'y', 'e', 's'),
    AudioMediaCharacteristic = KILN_FOUR_CC('e', 'a', 'r', 's')
};

/* GetMovieIndTrackType flags: trackType is a media type or a characteristic. */
enum { movieTrackMediaType = 1 << 0, movieTrackCharacteristic = 1 << 1, movieTrackEnabledOnly = 1 << 2 };

/* GetMovieNextInterestingTime flags. */
enum {
    nextTimeMediaSample = 1 << 0,
    nextTimeMediaEdit = 1 << 1,
    nextTimeTrackEdit = 1 << 2,
    nextTimeSyncSample = 1 << 3,
    nextTimeStep = 1 << 4,
    nextTimeEdgeOK = 1 << 13,
    nextTimeIgnoreActiveSegment = 1 << 14
};

enum { k32ARGBPixelFormat = 0x00000020 };

enum {
    kAudioFormatLinearPCM = KILN_FOUR_CC('l', 'p', 'c', 'm'),
    kAudioFormatFlagIsFloat = 1 << 0,
    kAudioFormatFlagIsBigEndian = 1 << 1,
    kAudioFormatFlagIsSignedInteger = 1 << 2,
    kAudioFormatFlagIsPacked = 1 << 3,
    kAudioFormatFlagIsNonInterleaved = 1 << 5
};

/* Channel layout tags: the layout kind in the high 16 bits, the channel count
 * in the low 16 bits. */
enum {
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_UseChannelBitmap = 1 << 16,
    kAudioChannelLayoutTag_Mono = (100 << 16) | 1,
    kAudioChannelLayoutTag_Stereo = (101 << 16) | 2,
    kAudioChannelLayoutTag_DiscreteInOrder = 147 << 16
};

enum { kQTMovieAudioExtractionComplete = 1 << 0 };

/* --- Core Foundation strings ------------------------------------------------ */

typedef const void* CFTypeRef;
typedef const struct QTCFString* CFStringRef;
typedef const struct QTCFAllocator* CFAllocatorRef;
typedef UInt32 CFStringEncoding;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
enum { kCFStringEncodingASCII = 0x0600, kCFStringEncodingUTF8 = 0x08000100 };

/* NULL when cStr is null, not valid in the encoding, or the encoding is
 * neither UTF-8 nor ASCII. Release with CFRelease. */
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);

/* --- Memory ----------------------------------------------------------------- */

Handle NewHandle(Size byteCount); /* zero-filled */
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
OSErr MemError(void);

/* --- Start-up and shut-down ------------------------------------------------- */

OSErr InitializeQTML(long flag);
void TerminateQTML(void);
OSErr EnterMovies(void);
void ExitMovies(void);
/* The result of the last Movie Toolbox call on this thread. */
OSErr GetMoviesError(void);

/* --- Movies ----------------------------------------------------------------- */

OSStatus NewMovieFromProperties(ItemCount inputPropertyCount, QTNewMoviePropertyElement* inputProperties,
                                ItemCount outputPropertyCount, QTNewMoviePropertyElement* outputProperties,
                                Movie* theMovie);
void DisposeMovie(Movie theMovie);

void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds);
void GetMovieBox(Movie theMovie, Rect* boxRect);
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh);
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh);

TimeScale GetMovieTimeScale(Movie theMovie);
TimeValue GetMovieDuration(Movie theMovie);
TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime);
void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
OSErr UpdateMovie(Movie theMovie);
void MoviesTask(Movie theMovie, long maxMilliSecToUse);
void GetMovieNextInterestingTime(Movie theMovie, short interestingTimeFlags, short numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate, TimeValue* interestingTime,
                                 TimeValue* interestingDuration);

/* index counts from 1 among the tracks of trackType (a media type or, with
 * movieTrackCharacteristic, a characteristic); NULL when there is none. */
Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags);
Media GetTrackMedia(Track theTrack);
/* Fills descH (resized) with description index (from 1; a media has one). */
void GetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH);

OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                           QTPropertyID inPropID, QTPropertyValueType* outPropType,
                                           ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                       QTPropertyID inPropID, ByteCount inPropValueSize,
                                       QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed);

/* --- Offscreen pictures ----------------------------------------------------- */

/* pixelFormat must be k32ARGBPixelFormat; cTable, aGDevice and flags are not
 * used. */
OSErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                  GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenGWorld);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
long QTGetPixMapHandleRowBytes(PixMapHandle pm);

/* --- Audio extraction ------------------------------------------------------- */

OSStatus MovieAudioExtractionBegin(Movie m, UInt32 flags, MovieAudioExtractionRef* outSession);
OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session);
OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
                                         QTPropertyID inPropID, ByteCount inPropValueSize,
                                         ConstQTPropertyValuePtr inPropValueAddress);
OSStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
                                         QTPropertyID inPropID, ByteCount inPropValueSize,
                                         QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed);
/* ioData: one interleaved buffer of mDataByteSize bytes; at most *ioNumFrames
 * frames (and no more than the buffer holds) are written. On return
 * *ioNumFrames and mDataByteSize tell what was filled. */
OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32* ioNumFrames, AudioBufferList* ioData,
                                        UInt32* outFlags);

#ifdef __cplusplus
}
#endif

#endif
