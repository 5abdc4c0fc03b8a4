/*
 * The Kiln Compressor: writes one Kiln movie file (.kvc) while encoding I420
 * frames with VP8. Every packet goes to the file at once, scrambled, and is
 * decoded back when the caller wants to show the compressed picture.
 *
 * Failures are negative codes (-21000 to -21022), each also reported as one
 * "Kiln error: ..." line on the debugger output. Nothing here throws, logs
 * elsewhere or keeps global state; one thread at a time uses a handle.
 */
#ifndef KILN_COMPRESSOR_KILN_ENCODER_H
#define KILN_COMPRESSOR_KILN_ENCODER_H

#include <stdint.h>
#include <stdio.h>

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

#include "compressor/kiln_format.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KILN_ERR_ALLOCATE_ENCODER = -21000,
    KILN_ERR_DEFAULT_CONFIG = -21001,
    KILN_ERR_INIT_ENCODER = -21002,
    KILN_ERR_INIT_DECODER = -21003,
    KILN_ERR_INPUT_FRAME = -21004,
    KILN_ERR_OUTPUT_FRAME = -21005,
    KILN_ERR_CREATE_FILE = -21006,
    KILN_ERR_WRITE_HEADER = -21007,
    KILN_ERR_AUDIO_HEADER = -21008,
    KILN_ERR_AUDIO_ALLOCATE = -21009,
    KILN_ERR_AUDIO_DATA = -21010,
    KILN_ERR_CAPTION_HEADER = -21011,
    KILN_ERR_VIDEO_HEADER = -21012,
    KILN_ERR_ENCODE_FRAME = -21013,
    KILN_ERR_ENCODE_WRITE_PACKET = -21014,
    KILN_ERR_DECODE_FRAME = -21015,
    KILN_ERR_PACKET_HEADER = -21016,
    KILN_ERR_PACKET_ALLOCATE = -21017,
    KILN_ERR_PACKET_DATA = -21018,
    KILN_ERR_FINISH_DATA = -21019,
    KILN_ERR_FINISH_END_MARKER = -21020,
    KILN_ERR_FINISH_HEADER = -21021,
    KILN_ERR_FINISH_CLOSE = -21022
};

/* libvpx encode deadlines the caller may ask for. */
#define KILN_DEADLINE_REALTIME 1u
#define KILN_DEADLINE_GOOD 1000000u
#define KILN_DEADLINE_BEST 0u

typedef struct kiln_encoder_config {
    int64_t duration_100ns;
    uint32_t frame_rate_num;
    uint32_t frame_rate_den;
    uint32_t timebase_num;
    uint32_t timebase_den;
    uint32_t target_bitrate;    /* kbit/s */
    uint32_t deadline;          /* KILN_DEADLINE_* */
    uint32_t audio_channels;    /* copied to the file header only */
    uint32_t audio_sample_rate; /* copied to the file header only */
    uint32_t width;             /* before rounding to even */
    uint32_t height;
} kiln_encoder_config;

typedef struct kiln_encoder {
    FILE* file;
    kiln_file_header header;
    vpx_codec_ctx_t decoder;
    vpx_codec_ctx_t encoder;
    vpx_codec_enc_cfg_t config;
    /* The caller writes the next frame's planes here before each encode.
     * Both images are I420 of the coded size, made with vpx_img_alloc (rows
     * aligned to 16) and freed with vpx_img_free by kiln_encoder_destroy: the
     * caller may exchange either for an image made the same way, which the
     * handle then owns, between two calls. */
    vpx_image_t* input_image;
    /* The decoded copy of the last packet, when asked for. */
    vpx_image_t* output_image;
    unsigned long deadline;
    /* The VP8 picture size: the configured size rounded up to even. */
    unsigned int coded_width;
    unsigned int coded_height;
    /* Set by kiln_encoder_finish, with the code it returned. */
    int finished;
    int finish_result;
    /* The system's error number (errno) of the first write, flush, seek or
     * close of the file that failed; 0 while none has. */
    int write_error;
    /* Video packets written whole, and the time stamp of the last of them. */
    uint32_t packets_written;
    int64_t last_packet_pts;
    /* Packets written since the last key frame (that one included) that the
     * decoder has not seen yet, because nobody wanted their pictures: their
     * bytes back to back in `pending_data`, packet i ending at
     * `pending_ends[i]`. Both buffers only grow; a key frame empties the list,
     * so it holds at most one key frame interval of packets. */
    uint8_t* pending_data;
    size_t pending_data_capacity;
    size_t* pending_ends;
    size_t pending_ends_capacity;
    size_t pending_count;
    /* Where a wanted picture comes from: 0 (the default) the encoder's own
     * reconstruction of the frame, which is the picture a decoder makes of
     * the packet, byte for byte, without decoding it; 1 the packet decoded
     * back, as when libvpx has no reconstruction to give. */
    int decode_back;
} kiln_encoder;

kiln_encoder* kiln_encoder_create(const char* filename, const kiln_encoder_config* config, int* error);

/* As kiln_encoder_create, writing to a stream the caller has opened for
 * writing at its start (a file it created itself). The handle owns the stream
 * from this call on, also when creation fails; a NULL stream fails as a file
 * that could not be created (-21006). */
kiln_encoder* kiln_encoder_create_stream(FILE* stream, const kiln_encoder_config* config, int* error);

/* libvpx's encoder threads when the caller names none. */
#define KILN_DEFAULT_THREADS 4u

/* As kiln_encoder_create_stream, with at most `threads` libvpx encoder threads
 * (0: KILN_DEFAULT_THREADS). libvpx's VP8 threads wait for each other by
 * spinning, so encoders run side by side should share the processors rather
 * than each ask for all of them. The thread count changes the packets' bytes
 * (as the number of processors does), not the file's format. */
kiln_encoder* kiln_encoder_create_stream_threads(FILE* stream, const kiln_encoder_config* config, unsigned threads,
                                                 int* error);

int kiln_encoder_add_audio_track(kiln_encoder* encoder, const kiln_audio_track_header* header, const void* data);
int kiln_encoder_add_caption_track(kiln_encoder* encoder, const kiln_caption_track_header* header);
int kiln_encoder_add_video_track(kiln_encoder* encoder, const kiln_video_track_header* header);

/* Encodes the frame the caller wrote into `input_image` and writes its packet.
 * With `want_decoded_frame` set, `output_image` receives the picture a decoder
 * makes of the packet: the encoder's reconstruction of it (see decode_back),
 * else the packet decoded back, after the packets kept since the last key
 * frame whose pictures were not decoded: the picture is right whenever it is
 * asked for, even after a long run of frames nobody looked at. Without it
 * `output_image` keeps its content. Every packet not decoded at once is kept
 * (copied) for a later decode; a handle that never needs to decode never
 * does. A decode failure (-21015) is therefore reported by the call that
 * decodes, which may be a later call than the one whose packet failed; every
 * kept packet has then been given to the decoder and `output_image` keeps its
 * content. */
int kiln_encoder_video_encode_frame(kiln_encoder* encoder, int want_decoded_frame, int64_t pts);
int kiln_encoder_write_video_packet(kiln_encoder* encoder, const vpx_codec_cx_pkt_t* packet);

/* Sets the duration the final header states, in 100-ns units (the header
 * keeps the configured duration otherwise). For a file that ends early: it
 * then states what the file holds. Returns 0, or -21019 once finished. */
int kiln_encoder_set_duration(kiln_encoder* encoder, int64_t duration_100ns);

/* Completes the file: writes out the bytes still buffered, then the end
 * marker, rewrites the header with the final counts and closes the file,
 * checking each step. Returns 0 when the whole file reached the disk, else
 * the code of the first step that failed; the file is closed either way.
 * After a write error nothing more is written (the header keeps the zero
 * counts it was created with). Later calls return the same result; tracks or
 * frames added after it fail. */
int kiln_encoder_finish(kiln_encoder* encoder);

/* Finishes the file if kiln_encoder_finish was not called (its result is then
 * only reported on the debugger output) and frees the handle. Does nothing
 * for NULL. */
void kiln_encoder_destroy(kiln_encoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
