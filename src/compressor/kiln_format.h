/*
 * The Kiln movie file (.kvc): record layouts and constants shared by every
 * writer and reader of the format. docs/kvc-format.md describes the format in
 * prose; this header is its single definition in code.
 *
 * All records are packed and little-endian.
 */
#ifndef KILN_COMPRESSOR_KILN_FORMAT_H
#define KILN_COMPRESSOR_KILN_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The Kiln records are written in host byte order, which must be little-endian."
#endif

#ifdef __cplusplus
#define KILN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KILN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define KILN_MAGIC_1 "QVT "
#define KILN_MAGIC_2 "KILN"
#define KILN_FORMAT_VERSION 10u

#define KILN_TRACK_NAME_SIZE 64

/* Packet types: the video bit (2), with the key bit (4) for key frames. */
#define KILN_PACKET_VIDEO 2u
#define KILN_PACKET_VIDEO_KEY 6u
#define KILN_PACKET_END 8u

/*
 * Scrambling of payloads (audio track data and video packet data): byte i of
 * an n-byte payload is XORed with (i * MULTIPLIER + n + ADDEND) mod 256.
 */
#define KILN_SCRAMBLE_MULTIPLIER 0x9Du
#define KILN_SCRAMBLE_ADDEND 0x5Bu

#pragma pack(push, 1)

typedef struct kiln_file_header {
    char magic1[4];               /*  0 "QVT " */
    char magic2[4];               /*  4 "KILN" */
    uint32_t version;             /*  8 always 10 */
    uint32_t frame_rate_num;      /* 12 */
    uint32_t frame_rate_den;      /* 16 */
    uint32_t timebase_num;        /* 20 */
    uint32_t timebase_den;        /* 24 */
    uint32_t target_bitrate;      /* 28 kbit/s */
    int64_t duration_100ns;       /* 32 */
    uint32_t audio_track_count;   /* 40 */
    uint32_t caption_track_count; /* 44 */
    uint32_t video_track_count;   /* 48 */
    uint32_t max_packet_size;     /* 52 largest video payload in bytes */
    uint32_t audio_channels;      /* 56 */
    uint32_t audio_sample_rate;   /* 60 */
    uint32_t coded_width;         /* 64 */
    uint32_t coded_height;        /* 68 */
} kiln_file_header;

typedef struct kiln_audio_track_header {
    uint32_t reserved0;              /*  0 always 0 */
    char name[KILN_TRACK_NAME_SIZE]; /*  4 ASCII, NUL-terminated */
    uint32_t channels;               /* 68 */
    uint32_t sample_rate;            /* 72 */
    uint32_t bits_per_sample;        /* 76 always 16 */
    uint8_t reserved1[8];            /* 80 */
    uint32_t data_size;              /* 88 bytes of track data that follow */
    uint32_t reserved2;              /* 92 */
} kiln_audio_track_header;

typedef struct kiln_video_track_header {
    uint32_t reserved0;              /*  0 always 0 */
    char name[KILN_TRACK_NAME_SIZE]; /*  4 ASCII, NUL-terminated */
    uint32_t width;                  /* 68 not rounded */
    uint32_t height;                 /* 72 not rounded */
    uint32_t timebase_num;           /* 76 */
    uint32_t timebase_den;           /* 80 */
    uint32_t target_bitrate;         /* 84 kbit/s */
    uint8_t reserved1[8];            /* 88 */
} kiln_video_track_header;

/* The caller defines the content; the writer copies the 72 bytes unchanged. */
typedef struct kiln_caption_track_header {
    uint8_t data[72];
} kiln_caption_track_header;

typedef struct kiln_packet_header {
    int64_t pts;   /*  0 */
    uint32_t size; /*  8 payload bytes */
    uint32_t type; /* 12 KILN_PACKET_* */
} kiln_packet_header;

#pragma pack(pop)

KILN_STATIC_ASSERT(sizeof(kiln_file_header) == 72, "file header is 72 bytes");
KILN_STATIC_ASSERT(offsetof(kiln_file_header, duration_100ns) == 32, "duration at 32");
KILN_STATIC_ASSERT(offsetof(kiln_file_header, max_packet_size) == 52, "largest payload at 52");
KILN_STATIC_ASSERT(offsetof(kiln_file_header, coded_width) == 64, "coded width at 64");
KILN_STATIC_ASSERT(sizeof(kiln_audio_track_header) == 96, "audio track header is 96 bytes");
KILN_STATIC_ASSERT(offsetof(kiln_audio_track_header, channels) == 68, "channels at 68");
KILN_STATIC_ASSERT(offsetof(kiln_audio_track_header, data_size) == 88, "data size at 88");
KILN_STATIC_ASSERT(sizeof(kiln_video_track_header) == 96, "video track header is 96 bytes");
KILN_STATIC_ASSERT(offsetof(kiln_video_track_header, width) == 68, "width at 68");
KILN_STATIC_ASSERT(offsetof(kiln_video_track_header, target_bitrate) == 84, "bitrate at 84");
KILN_STATIC_ASSERT(sizeof(kiln_caption_track_header) == 72, "caption track header is 72 bytes");
KILN_STATIC_ASSERT(sizeof(kiln_packet_header) == 16, "packet header is 16 bytes");
KILN_STATIC_ASSERT(offsetof(kiln_packet_header, type) == 12, "packet type at 12");

/*
 * Scrambles (or, being its own inverse, descrambles) a payload in place.
 * `size` is the whole payload length n, which keys every byte.
 */
static inline void kiln_scramble(uint8_t* data, size_t size)
{
    const uint8_t length_key = (uint8_t)(size + KILN_SCRAMBLE_ADDEND);
    uint8_t key = length_key;
    for (size_t i = 0; i < size; ++i) {
        data[i] ^= key;
        key = (uint8_t)(key + KILN_SCRAMBLE_MULTIPLIER);
    }
}

#ifdef __cplusplus
}
#endif

#endif
