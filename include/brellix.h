/*
 * Brellix: decoder of V3C / V-PCC point-cloud video.
 *
 * A host creates a decoder, hands it a buffer of V3C units, fetches the
 * decoded point-cloud frames one by one and destroys the decoder:
 *
 *   BRLX_Handle decoder = NULL;
 *   BRLX_Create(&decoder, BRLX_NAL_LENGTH_PREFIX, 0);
 *   BRLX_Bitstream in = {0};
 *   in.unitSizePrecision = 5; in.unitCount = units; in.size = bytes; in.data = buffer;
 *   if (BRLX_DecodeFrames(decoder, &in) == BRLX_OK) {
 *     BRLX_Frame frame;
 *     while (BRLX_GetFrame(decoder, &frame) == BRLX_OK) { ... frame.positions, frame.colors ... }
 *   }
 *   BRLX_Destroy(&decoder);
 *
 * Threading: a handle is used from one thread at a time; nothing in the
 * library guards it. Different handles may be used from different threads.
 */
#ifndef BRELLIX_H
#define BRELLIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define BRLX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define BRLX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define BRLX_API __attribute__((visibility("default")))
#else
#define BRLX_API
#endif

/* The decoder behind a handle; the host never looks inside it. */
typedef struct BRLX_Instance* BRLX_Handle;

/* Return codes of the four functions. */
#define BRLX_OK 0           /* success; also BRLX_DecodeFrames with an empty record */
#define BRLX_ERROR 1        /* a null handle or record, or a group of frames that failed to decode */
#define BRLX_NO_MEMORY 2    /* BRLX_Create: the decoder cannot be allocated */
#define BRLX_BAD_STREAM 4   /* BRLX_DecodeFrames: the buffer cannot be cut into the announced units,
                               or a unit cannot be parsed; the frames of the previous call are kept
                               when the cut fails */
#define BRLX_NO_FRAME 6     /* BRLX_GetFrame: no decoded frame left to hand out */

/* Create flags (second argument of BRLX_Create). Other bits are kept and do nothing. */
#define BRLX_DISABLE_OCCUPANCY_SYNTHESIS 0x1  /* no patch border filtering, whatever the stream asks */
#define BRLX_DISABLE_GEOMETRY_SMOOTHING 0x2   /* no geometry smoothing, whatever the stream asks */
#define BRLX_DISABLE_RECOLOR 0x4              /* no recolouring after geometry smoothing */
#define BRLX_DISABLE_ATTRIBUTE_SMOOTHING 0x8  /* no attribute smoothing, whatever the stream asks */
#define BRLX_NAL_LENGTH_PREFIX 0x200          /* the video sub-bitstreams carry 4-byte NAL unit length
                                                 prefixes; the library rewrites them into start codes
                                                 in the caller's buffer, in place */

/*
 * Input of BRLX_DecodeFrames: V3C units, each behind a big-endian size field
 * of unitSizePrecision bytes (1 to 8; the sample stream header byte itself is
 * not part of the buffer).
 *
 * The bytes are not copied: keep them valid and unchanged until
 * BRLX_DecodeFrames returns. With BRLX_NAL_LENGTH_PREFIX the library writes
 * into them (so data must be writable memory, and a buffer decoded once is no
 * longer length-prefixed: decode a fresh copy each time).
 */
typedef struct BRLX_Bitstream {
  uint8_t user[12];           /* free for the caller; the library never reads it */
  uint16_t unitSizePrecision; /* byte width of each unit's size field */
  uint16_t unitCount;         /* number of V3C units in the buffer */
  uint32_t size;              /* byte size of the buffer; below 2^31 */
  uint8_t* data;              /* first byte of the buffer: the first unit's size field */
} BRLX_Bitstream;

/*
 * One decoded frame, filled by BRLX_GetFrame. positions holds pointCount
 * points of three int16 (x, y, z); colors, when not null, one R, G, B triple
 * per point in the same order, one byte per sample for a colour bit depth up
 * to 8, else one little-endian uint16 per sample. Both arrays belong to the
 * decoder and stay valid until the next BRLX_DecodeFrames that gets past
 * cutting its buffer, or BRLX_Destroy, on the same handle.
 */
typedef struct BRLX_Frame {
  uint32_t recordSize;          /* 104 */
  uint32_t reserved0;           /* 0 */
  uint32_t pointCount;
  const int16_t* positions;
  const void* colors;           /* null when the frame has no colours */
  uint32_t positionStride;      /* 6 bytes a point */
  uint32_t colorStride;         /* 0 without colours, 3 up to 8 bits, 6 above */
  uint32_t geometryBitDepth;
  uint32_t colorBitDepth;
  uint32_t reservedWords[3];    /* 0 */
  void* reservedPointers[3];    /* null */
  uint32_t fixedWords[4];       /* 1, 1, 1, 2 */
} BRLX_Frame;

BRLX_STATIC_ASSERT(sizeof(BRLX_Bitstream) == 32, "BRLX_Bitstream is 32 bytes");
BRLX_STATIC_ASSERT(offsetof(BRLX_Bitstream, user) == 0, "BRLX_Bitstream.user at 0");
BRLX_STATIC_ASSERT(offsetof(BRLX_Bitstream, unitSizePrecision) == 12, "BRLX_Bitstream.unitSizePrecision at 12");
BRLX_STATIC_ASSERT(offsetof(BRLX_Bitstream, unitCount) == 14, "BRLX_Bitstream.unitCount at 14");
BRLX_STATIC_ASSERT(offsetof(BRLX_Bitstream, size) == 16, "BRLX_Bitstream.size at 16");
BRLX_STATIC_ASSERT(offsetof(BRLX_Bitstream, data) == 24, "BRLX_Bitstream.data at 24");

BRLX_STATIC_ASSERT(sizeof(BRLX_Frame) == 104, "BRLX_Frame is 104 bytes");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, recordSize) == 0, "BRLX_Frame.recordSize at 0");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, reserved0) == 4, "BRLX_Frame.reserved0 at 4");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, pointCount) == 8, "BRLX_Frame.pointCount at 8");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, positions) == 16, "BRLX_Frame.positions at 16");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, colors) == 24, "BRLX_Frame.colors at 24");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, positionStride) == 32, "BRLX_Frame.positionStride at 32");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, colorStride) == 36, "BRLX_Frame.colorStride at 36");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, geometryBitDepth) == 40, "BRLX_Frame.geometryBitDepth at 40");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, colorBitDepth) == 44, "BRLX_Frame.colorBitDepth at 44");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, reservedWords) == 48, "BRLX_Frame.reservedWords at 48");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, reservedPointers) == 64, "BRLX_Frame.reservedPointers at 64");
BRLX_STATIC_ASSERT(offsetof(BRLX_Frame, fixedWords) == 88, "BRLX_Frame.fixedWords at 88");

/*
 * Creates a decoder and stores its handle in *handle. createFlags: the
 * BRLX_ flags above. workerThreadCount: 0 or less for one per logical
 * processor, at most 32; 1 decodes on the calling thread alone.
 * Returns BRLX_OK, BRLX_ERROR for a null handle pointer, or BRLX_NO_MEMORY
 * with *handle null.
 */
BRLX_API int32_t BRLX_Create(BRLX_Handle* handle, int32_t createFlags, int32_t workerThreadCount);

/*
 * Decodes the groups of frames of one buffer (a group runs from one V3C
 * parameter set unit to the next). Only the frames of the last group can be
 * fetched afterwards, so pass one group per call to get every frame.
 * A null bitstream, null data or a size of 0 does nothing and returns BRLX_OK.
 * Returns BRLX_OK, BRLX_ERROR or BRLX_BAD_STREAM; after a failure no frame is
 * handed out, except that a buffer which cannot be cut keeps the previous
 * call's frames.
 */
BRLX_API int32_t BRLX_DecodeFrames(BRLX_Handle handle, const BRLX_Bitstream* bitstream);

/*
 * Fills *frame with the next frame of the last decoded group. Returns
 * BRLX_OK, BRLX_ERROR for a null handle or frame, or BRLX_NO_FRAME once every
 * frame has been handed out.
 */
BRLX_API int32_t BRLX_GetFrame(BRLX_Handle handle, BRLX_Frame* frame);

/*
 * Ends the decoder's threads, frees it and sets *handle to null. Every
 * pointer a frame record holds is then invalid. Returns BRLX_OK, or
 * BRLX_ERROR for a null pointer or a null handle, and when ending the
 * threads failed (the decoder is freed and *handle null all the same).
 */
BRLX_API int32_t BRLX_Destroy(BRLX_Handle* handle);

#ifdef __cplusplus
}
#endif

#endif /* BRELLIX_H */
