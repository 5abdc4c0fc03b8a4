/*
 * Turns raw I420 pictures into VP8 packets and appends them to a file as header, scrambled
 * payload, header, scrambled payload. Creation sets up both codecs and both images before it opens
 * the file and writes a provisional header; tracks and frames then follow through write_all, while
 * the counts grow only in memory. Finishing adds the end marker and writes the completed header
 * over the first one. Packets whose pictures the decoder was not needed for wait in a pending
 * list, so that a later decode can catch up from the last key frame.
 */
#include "compressor/kiln_encoder.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

#include "platform/debugoutput.h"

#define KILN_DEBUG_LINE_SIZE 256

/* Returns the code it was given, so a caller can report and return in one statement. A line over
   255 characters is cut short by snprintf. */
static int report(int code, const char* message)
{
    char line[KILN_DEBUG_LINE_SIZE];
    snprintf(line, sizeof line, "Kiln error: %s\n", message);
    OutputDebugStringA(line);
    return code;
}

/* Keeps the system's reason for the first failure on the file. */
static int note_write_error(kiln_encoder* encoder)
{
    /* Only the first failure is kept, since later ones usually just follow from it. EIO stands in
       when the C library set no errno, so a noted failure is never 0. */
    if (encoder->write_error == 0)
        encoder->write_error = errno != 0 ? errno : EIO;
    return 0;
}

/* A stream that failed once has lost buffered bytes written before: every
 * later write fails too, so no frame is reported written into a broken file.
 * Nothing is written once the file is finished (closed). */
static int write_all(kiln_encoder* encoder, const void* data, size_t size)
{
    FILE* file = encoder->file;
    if (file == NULL || ferror(file))
        return 0;
    /* Cleared first so that a stale errno from some earlier call can't be noted as the reason for
       this write. */
    errno = 0;
    if (size == 0 || (fwrite(data, 1, size, file) == size && !ferror(file)))
        return 1;
    return note_write_error(encoder);
}

/* Pushes the stdio buffer out, so a write that fwrite had merely buffered can still fail here.
   Needs an open file. */
static int flushed(kiln_encoder* encoder)
{
    errno = 0;
    if (fflush(encoder->file) == 0)
        return 1;
    return note_write_error(encoder);
}

static int seek_start(kiln_encoder* encoder)
{
    errno = 0;
    if (fseek(encoder->file, 0, SEEK_SET) == 0)
        return 1;
    return note_write_error(encoder);
}

/* Writes `size` bytes of payload scrambled, through a scratch copy. Returns
 * 0, or the allocation or write code given. */
static int write_scrambled(kiln_encoder* encoder, const void* data, size_t size, int alloc_code,
                           const char* alloc_message, int write_code, const char* write_message)
{
    /* The copy is needed because the scrambling works in place: the caller's data is const, and a
       video packet must stay plain for the decoder afterwards. At least one byte is asked for, as
       malloc(0) may return NULL and would look like a lack of memory. */
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if (copy == NULL)
        return report(alloc_code, alloc_message);
    if (size)
        memcpy(copy, data, size);
    kiln_scramble(copy, size);
    int ok = write_all(encoder, copy, size);
    free(copy);
    return ok ? 0 : report(write_code, write_message);
}

/* Copies only the visible `width` bytes of each row, so the two strides may differ. The cast to
   ptrdiff_t keeps the offset signed: with y = 2 and a stride of -320 it is -640, where unsigned
   int arithmetic would give 4294966656. */
static void copy_plane(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, unsigned int width,
                       unsigned int rows)
{
    for (unsigned int y = 0; y < rows; ++y)
        memcpy(dst + (ptrdiff_t)y * dst_stride, src + (ptrdiff_t)y * src_stride, width);
}

/* `unused` is the caller's stream while the handle doesn't hold it yet. */
static kiln_encoder* fail_create(kiln_encoder* encoder, FILE* unused, int* error, int code, const char* message)
{
    /* Creation owns the caller's stream from the start, so it is closed here as long as the handle
       can't do it. Once encoder->file is set, callers pass NULL and the destroy below closes it;
       passing both would close it twice. */
    if (unused != NULL)
        fclose(unused);
    *error = report(code, message);
    kiln_encoder_destroy(encoder);
    return NULL;
}

/* Shared by the three public creators. `use_stream` tells a NULL stream, which has to fail as a
   file that couldn't be created, from a call that names a file instead. */
static kiln_encoder* create_handle(const char* filename, FILE* stream, int use_stream,
                                   const kiln_encoder_config* config, unsigned threads, int* error)
{
    int ignored;
    if (error == NULL)
        error = &ignored;
    *error = 0;

    /* The zeroed memory matters: fail_create may destroy the handle at any step below, and NULL
       pointers and zero counts mark what doesn't exist yet. */
    kiln_encoder* encoder = (kiln_encoder*)calloc(1, sizeof(kiln_encoder));
    if (encoder == NULL) {
        if (stream != NULL)
            fclose(stream);
        *error = report(KILN_ERR_ALLOCATE_ENCODER, "kiln_encoder_create() : Couldn't allocate encoder.");
        return NULL;
    }

    /* Adds 1 to an odd size, so 641 becomes 642 and 480 stays. I420 halves both chroma dimensions,
       and copy_decoded_frame relies on w / 2 and h / 2 being exact. */
    encoder->coded_width = config->width + (config->width & 1u);
    encoder->coded_height = config->height + (config->height & 1u);

    /* Fills in all the settings that aren't overridden below, so it has to come before them. */
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &encoder->config, 0) != VPX_CODEC_OK)
        return fail_create(encoder, stream, error, KILN_ERR_DEFAULT_CONFIG,
                           "kiln_encoder_create() : Couldn't get default config.");

    encoder->deadline = config->deadline;
    encoder->config.g_threads = threads == 0 ? KILN_DEFAULT_THREADS : threads;
    encoder->config.g_w = encoder->coded_width;
    encoder->config.g_h = encoder->coded_height;
    encoder->config.g_timebase.num = (int)config->timebase_num;
    encoder->config.g_timebase.den = (int)config->timebase_den;
    encoder->config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    encoder->config.rc_end_usage = VPX_CQ;
    encoder->config.rc_target_bitrate = config->target_bitrate;
    /* Bounds on VP8's quantizer scale of 0 to 63, where a lower value means better quality and
       bigger packets. */
    encoder->config.rc_min_quantizer = 8;
    encoder->config.rc_max_quantizer = 40;
    encoder->config.kf_mode = VPX_KF_AUTO;
    encoder->config.kf_min_dist = 0;
    /* Also bounds memory: a key frame empties the pending list, so this distance limits how many
       packets can pile up there when no picture is asked for. */
    encoder->config.kf_max_dist = 32;

    if (vpx_codec_enc_init(&encoder->encoder, vpx_codec_vp8_cx(), &encoder->config, 0) != VPX_CODEC_OK)
        return fail_create(encoder, stream, error, KILN_ERR_INIT_ENCODER,
                           "kiln_encoder_create() : Couldn't initialise encoder.");

    if (vpx_codec_dec_init(&encoder->decoder, vpx_codec_vp8_dx(), NULL, 0) != VPX_CODEC_OK)
        return fail_create(encoder, stream, error, KILN_ERR_INIT_DECODER,
                           "kiln_encoder_create() : Couldn't initialise decoder.");

    encoder->input_image = vpx_img_alloc(NULL, VPX_IMG_FMT_I420, encoder->coded_width, encoder->coded_height, 16);
    if (encoder->input_image == NULL)
        return fail_create(encoder, stream, error, KILN_ERR_INPUT_FRAME,
                           "kiln_encoder_create() : Couldn't create input yuv frame.");

    encoder->output_image = vpx_img_alloc(NULL, VPX_IMG_FMT_I420, encoder->coded_width, encoder->coded_height, 16);
    if (encoder->output_image == NULL)
        return fail_create(encoder, stream, error, KILN_ERR_OUTPUT_FRAME,
                           "kiln_encoder_create() : Couldn't create output yuv frame.");

    /* Opened last because "wb" creates or truncates the file: a codec or image that fails above
       leaves an existing file of that name untouched. */
    encoder->file = use_stream ? stream : filename ? fopen(filename, "wb") : NULL;
    if (encoder->file == NULL)
        return fail_create(encoder, NULL, error, KILN_ERR_CREATE_FILE, "kiln_encoder_create() : Couldn't create file.");

    /* The track counts and the largest packet size are still zero from calloc. The handle keeps
       this struct, and kiln_encoder_finish writes it again at offset 0, where its unchanged size
       covers exactly these bytes. */
    kiln_file_header* header = &encoder->header;
    memcpy(header->magic1, KILN_MAGIC_1, 4);
    memcpy(header->magic2, KILN_MAGIC_2, 4);
    header->version = KILN_FORMAT_VERSION;
    header->frame_rate_num = config->frame_rate_num;
    header->frame_rate_den = config->frame_rate_den;
    header->timebase_num = config->timebase_num;
    header->timebase_den = config->timebase_den;
    header->target_bitrate = config->target_bitrate;
    header->duration_100ns = config->duration_100ns;
    header->audio_channels = config->audio_channels;
    header->audio_sample_rate = config->audio_sample_rate;
    header->coded_width = encoder->coded_width;
    header->coded_height = encoder->coded_height;

    if (!write_all(encoder, header, sizeof *header))
        return fail_create(encoder, NULL, error, KILN_ERR_WRITE_HEADER,
                           "kiln_encoder_create() : Couldn't write header.");

    return encoder;
}

kiln_encoder* kiln_encoder_create(const char* filename, const kiln_encoder_config* config, int* error)
{
    return create_handle(filename, NULL, 0, config, 0, error);
}

kiln_encoder* kiln_encoder_create_stream(FILE* stream, const kiln_encoder_config* config, int* error)
{
    return create_handle(NULL, stream, 1, config, 0, error);
}

kiln_encoder* kiln_encoder_create_stream_threads(FILE* stream, const kiln_encoder_config* config, unsigned threads,
                                                 int* error)
{
    return create_handle(NULL, stream, 1, config, threads, error);
}

int kiln_encoder_add_audio_track(kiln_encoder* encoder, const kiln_audio_track_header* header, const void* data)
{
    if (!write_all(encoder, header, sizeof *header))
        return report(KILN_ERR_AUDIO_HEADER, "kiln_encoder_add_audio_track() : Couldn't write track header.");

    /* The header's data_size decides how many bytes are read from `data`, so the caller must
       supply at least that many. */
    int result =
        write_scrambled(encoder, data, header->data_size, KILN_ERR_AUDIO_ALLOCATE,
                        "kiln_encoder_add_audio_track() : Couldn't allocate memory for track data copy.",
                        KILN_ERR_AUDIO_DATA, "kiln_encoder_add_audio_track() : Couldn't write encrypted track data.");
    if (result != 0)
        return result;

    /* Counted only after header and data are both written, so the final header never counts a
       track whose writing failed. */
    ++encoder->header.audio_track_count;
    return 0;
}

int kiln_encoder_add_caption_track(kiln_encoder* encoder, const kiln_caption_track_header* header)
{
    if (!write_all(encoder, header, sizeof *header))
        return report(KILN_ERR_CAPTION_HEADER, "kiln_encoder_add_caption_track() : Couldn't write track header.");
    ++encoder->header.caption_track_count;
    return 0;
}

int kiln_encoder_add_video_track(kiln_encoder* encoder, const kiln_video_track_header* header)
{
    if (!write_all(encoder, header, sizeof *header))
        return report(KILN_ERR_VIDEO_HEADER, "kiln_encoder_add_video_track() : Couldn't write track header.");
    ++encoder->header.video_track_count;
    return 0;
}

/* Writes the packet header and then the scrambled payload, leaving the packet's own buffer
   unchanged. kiln_encoder_video_encode_frame depends on that, as it keeps or decodes the same
   buffer afterwards. */
int kiln_encoder_write_video_packet(kiln_encoder* encoder, const vpx_codec_cx_pkt_t* packet)
{
    kiln_packet_header header;
    memset(&header, 0, sizeof header);
    header.pts = packet->data.frame.pts;
    /* The 32-bit size is used for the payload write as well, so the header and the bytes after it
       agree. */
    header.size = (uint32_t)packet->data.frame.sz;
    header.type = (packet->data.frame.flags & VPX_FRAME_IS_KEY) ? KILN_PACKET_VIDEO_KEY : KILN_PACKET_VIDEO;

    if (!write_all(encoder, &header, sizeof header))
        return report(KILN_ERR_PACKET_HEADER, "kiln_encoder_write_video_packet() : Couldn't write packet header.");

    /* Tracks the largest payload for the final header: packets of 900, 4000 and 1200 bytes leave
       4000. */
    if (header.size > encoder->header.max_packet_size)
        encoder->header.max_packet_size = header.size;

    int result = write_scrambled(encoder, packet->data.frame.buf, header.size, KILN_ERR_PACKET_ALLOCATE,
                                 "kiln_encoder_write_video_packet() : Couldn't allocate memory for packet data copy.",
                                 KILN_ERR_PACKET_DATA,
                                 "kiln_encoder_write_video_packet() : Couldn't write encrypted packet data.");
    /* Moves on only for a packet written whole; after a failed payload both fields still describe
       the packet before it. */
    if (result == 0) {
        ++encoder->packets_written;
        encoder->last_packet_pts = header.pts;
    }
    return result;
}

/* Copies the picture because libvpx owns the decoded image and may reuse it on the next call. For
   a coded size of 642x480, each chroma plane is 321x240. */
static void copy_decoded_frame(kiln_encoder* encoder, const vpx_image_t* decoded)
{
    vpx_image_t* out = encoder->output_image;
    const unsigned int w = encoder->coded_width;
    const unsigned int h = encoder->coded_height;
    copy_plane(out->planes[VPX_PLANE_Y], out->stride[VPX_PLANE_Y], decoded->planes[VPX_PLANE_Y],
               decoded->stride[VPX_PLANE_Y], w, h);
    copy_plane(out->planes[VPX_PLANE_U], out->stride[VPX_PLANE_U], decoded->planes[VPX_PLANE_U],
               decoded->stride[VPX_PLANE_U], w / 2, h / 2);
    copy_plane(out->planes[VPX_PLANE_V], out->stride[VPX_PLANE_V], decoded->planes[VPX_PLANE_V],
               decoded->stride[VPX_PLANE_V], w / 2, h / 2);
}

/* The capacity, in elements of `size` bytes, to grow a buffer of
 * `capacity` to so that it holds `needed`: at least double. 0 when that many
 * bytes can't be addressed. */
static size_t grown_capacity(size_t capacity, size_t needed, size_t size)
{
    /* With capacity 0 and needed 100 this goes 16, 32, 64, 128 and returns 128. Doubling keeps the
       number of reallocations small over a long run of packets. */
    size_t grown = capacity > 0 ? capacity : 16;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2)
            return 0;
        grown *= 2;
    }
    /* The loop counts elements; this check makes sure that the caller's multiplication by `size`
       can't wrap. */
    return grown <= SIZE_MAX / size ? grown : 0;
}

/* Keeps a copy of a packet for a later decode (libvpx reuses its buffer).
 * Returns 0 when there is no memory for it. */
static int keep_pending(kiln_encoder* encoder, const uint8_t* data, size_t size)
{
    const size_t count = encoder->pending_count;
    /* The end of the last packet is where the next one starts. With ends 100 and 150, a packet of
       30 bytes goes to offset 150 and adds the end 180. */
    const size_t used = count > 0 ? encoder->pending_ends[count - 1] : 0;
    /* Checked before the sum is used, since a wrapped used + size would look as if it fitted the
       buffer. */
    if (size > SIZE_MAX - used)
        return 0;
    if (used + size > encoder->pending_data_capacity) {
        const size_t capacity = grown_capacity(encoder->pending_data_capacity, used + size, 1);
        uint8_t* bigger = capacity ? (uint8_t*)realloc(encoder->pending_data, capacity) : NULL;
        if (bigger == NULL)
            return 0;
        /* Stored at once, as realloc may have moved the block. If growing the other buffer then
           fails, the handle still holds valid pointers with matching capacities. */
        encoder->pending_data = bigger;
        encoder->pending_data_capacity = capacity;
    }
    if (count + 1 > encoder->pending_ends_capacity) {
        const size_t capacity = grown_capacity(encoder->pending_ends_capacity, count + 1, sizeof(size_t));
        size_t* bigger = capacity ? (size_t*)realloc(encoder->pending_ends, capacity * sizeof(size_t)) : NULL;
        if (bigger == NULL)
            return 0;
        encoder->pending_ends = bigger;
        encoder->pending_ends_capacity = capacity;
    }
    if (size)
        memcpy(encoder->pending_data + used, data, size);
    encoder->pending_ends[count] = used + size;
    /* Raised last: a failure further up leaves the list as it was, and the caller can still decode
       its packets. */
    encoder->pending_count = count + 1;
    return 1;
}

/* Gives the decoder the kept packets in order and then `data` (NULL for
 * none), emptying the list. Each packet is decoded once, also after one has
 * failed, so the decoder stays in step with the stream as far as it can.
 * Returns 0, or -21015 (reported once) when a packet failed to decode. */
static int decode_packets(kiln_encoder* encoder, const uint8_t* data, size_t size)
{
    int failed = 0;
    size_t start = 0;
    for (size_t i = 0; i < encoder->pending_count; ++i) {
        /* Ends of 100 and 150 give the decoder bytes 0 to 99 and then 100 to 149. */
        const size_t end = encoder->pending_ends[i];
        if (vpx_codec_decode(&encoder->decoder, encoder->pending_data + start, (unsigned int)(end - start), NULL, 0) !=
            VPX_CODEC_OK)
            failed = 1;
        start = end;
    }
    /* Emptied even after a failure, so no packet is given to the decoder twice. The buffers stay
       allocated for reuse. */
    encoder->pending_count = 0;
    if (data != NULL && vpx_codec_decode(&encoder->decoder, data, (unsigned int)size, NULL, 0) != VPX_CODEC_OK)
        failed = 1;
    return failed ? report(KILN_ERR_DECODE_FRAME, "kiln_encoder_video_encode_frame() : Couldn't decode frame.") : 0;
}

/* Encodes input_image, then handles each packet that comes out: write it to the file, drop the
   pending list at a key frame, and either keep the packet for later or decode it now. */
int kiln_encoder_video_encode_frame(kiln_encoder* encoder, int want_decoded_frame, int64_t pts)
{
    /* The frame lasts 1 timebase unit, and `pts` counts in the same units. */
    if (vpx_codec_encode(&encoder->encoder, encoder->input_image, pts, 1, 0, encoder->deadline) != VPX_CODEC_OK)
        return report(KILN_ERR_ENCODE_FRAME, "kiln_encoder_video_encode_frame() : Couldn't encode frame.");

    vpx_codec_iter_t iter = NULL;
    const vpx_codec_cx_pkt_t* packet;
    while ((packet = vpx_codec_get_cx_data(&encoder->encoder, &iter)) != NULL) {
        /* libvpx can also return packets such as statistics, which hold no frame data and don't
           belong in the file. */
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;

        /* The file comes first, so a decode failure further down never costs the file its packet.
           The caller sees this one code for all three packet failures; the precise one appears
           only on the debugger output. */
        if (kiln_encoder_write_video_packet(encoder, packet) < 0)
            return report(KILN_ERR_ENCODE_WRITE_PACKET, "kiln_encoder_video_encode_frame() : Couldn't write packet.");

        /* The decoder needs nothing from before a key frame. */
        const uint8_t* data = (const uint8_t*)packet->data.frame.buf;
        const size_t size = packet->data.frame.sz;
        /* Done after the write and before the packet is kept, so the key frame itself becomes the
           first entry of the new list. */
        if (packet->data.frame.flags & VPX_FRAME_IS_KEY)
            encoder->pending_count = 0;

        /* A wanted picture is the encoder's reconstruction of the frame when
         * libvpx gives one: what the decoder would make of the packet. */
        const vpx_image_t* reconstructed = NULL;
        if (want_decoded_frame && !encoder->decode_back)
            reconstructed = vpx_codec_get_preview_frame(&encoder->encoder);
        /* copy_decoded_frame reads coded-size I420 planes, so a preview of another size or format
           is dropped and the decoder supplies the picture instead. */
        if (reconstructed != NULL &&
            (reconstructed->d_w != encoder->coded_width || reconstructed->d_h != encoder->coded_height ||
             reconstructed->fmt != VPX_IMG_FMT_I420))
            reconstructed = NULL;

        /* A packet not decoded now is decoded only when a later picture needs
         * the decoder; without memory to keep it it is decoded now. */
        if ((!want_decoded_frame || reconstructed != NULL) && keep_pending(encoder, data, size)) {
            /* Reached only once the packet is kept. The decoder hasn't seen it although its
               picture is shown, so it must stay in the list for a later decode. */
            if (reconstructed != NULL)
                copy_decoded_frame(encoder, reconstructed);
            continue;
        }

        /* Decode failures are reported here, by the call that decodes, also
         * for a kept packet of an earlier call. */
        if (decode_packets(encoder, data, size) != 0)
            return KILN_ERR_DECODE_FRAME;

        if (want_decoded_frame) {
            vpx_codec_iter_t frame_iter = NULL;
            /* No frame may come out even though decoding succeeded; output_image then keeps its
               previous picture. */
            const vpx_image_t* decoded = vpx_codec_get_frame(&encoder->decoder, &frame_iter);
            if (decoded != NULL)
                copy_decoded_frame(encoder, decoded);
        }
    }
    return 0;
}

/* Changes the header in memory only; the file gets the value when kiln_encoder_finish rewrites its
   header. */
int kiln_encoder_set_duration(kiln_encoder* encoder, int64_t duration_100ns)
{
    if (encoder->finished)
        return report(KILN_ERR_FINISH_DATA, "kiln_encoder_set_duration() : File already finished.");
    encoder->header.duration_100ns = duration_100ns;
    return 0;
}

int kiln_encoder_finish(kiln_encoder* encoder)
{
    if (encoder->finished)
        return encoder->finish_result;
    /* Set before any work, so the file is finished at most once: kiln_encoder_destroy sees it and
       doesn't try again after a failure. */
    encoder->finished = 1;

    FILE* file = encoder->file;
    /* This is the case when creation failed before a file was opened: there is nothing to
       complete, and that counts as success. */
    if (file == NULL)
        return encoder->finish_result = 0;

    /* Each step only once the one before reached the file: after a write
     * error the header must not claim contents the file doesn't hold. */
    kiln_packet_header end;
    memset(&end, 0, sizeof end);
    end.type = KILN_PACKET_END;
    int result = 0;
    /* ferror catches a write that failed earlier, the flush catches bytes still buffered. Flushing
       before the end marker is written lets the two failures have different codes. */
    if (ferror(file) || !flushed(encoder))
        result = report(KILN_ERR_FINISH_DATA, "kiln_encoder_finish() : Couldn't write buffered data.");
    else if (!write_all(encoder, &end, sizeof end) || !flushed(encoder))
        result = report(KILN_ERR_FINISH_END_MARKER, "kiln_encoder_finish() : Couldn't write end marker.");
    else if (!seek_start(encoder) || !write_all(encoder, &encoder->header, sizeof encoder->header) || !flushed(encoder))
        result = report(KILN_ERR_FINISH_HEADER, "kiln_encoder_finish() : Couldn't rewrite header.");

    /* Cleared before closing, because the stream can't be used after fclose even if that fails.
       From here on write_all sees NULL and refuses further tracks and packets. */
    encoder->file = NULL;
    errno = 0;
    if (fclose(file) != 0) {
        note_write_error(encoder);
        /* The code of an earlier step wins over a failed close, which is reported only when
           everything before it succeeded. */
        if (result == 0)
            result = report(KILN_ERR_FINISH_CLOSE, "kiln_encoder_finish() : Couldn't close file.");
    }
    return encoder->finish_result = result;
}

void kiln_encoder_destroy(kiln_encoder* encoder)
{
    if (encoder == NULL)
        return;

    /* Has to run while the handle still holds its file and header, as it writes both out. Packets
       still pending are freed below without being decoded, so a decode failure among them is never
       reported. */
    if (!encoder->finished)
        (void)kiln_encoder_finish(encoder);

    vpx_codec_destroy(&encoder->decoder);
    vpx_codec_destroy(&encoder->encoder);
    vpx_img_free(encoder->output_image);
    vpx_img_free(encoder->input_image);
    free(encoder->pending_data);
    free(encoder->pending_ends);
    memset(encoder, 0, sizeof *encoder);
    free(encoder);
}
