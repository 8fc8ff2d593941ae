/* decode_file: a C host of the installed library. It reads a V3C sample
   stream file, walks its size fields to cut it into groups of frames (a V3C
   parameter set unit and the units up to the next one), decodes each group in
   one call and prints every frame's point count.

     export PKG_CONFIG_PATH=<prefix>/lib/pkgconfig
     cc -std=c11 -o decode_file examples/c-host/decode_file.c \
        $(pkg-config --cflags --libs brellix) -Wl,-rpath,"$(pkg-config --variable=libdir brellix)"
     ./decode_file tests/data/bunny9_ai_4f.v3c [create flags, default 0x200]

   The create flags default to BRLX_NAL_LENGTH_PREFIX, as the sample streams
   need; pass 0 for video sub-bitstreams that carry start codes. */
#include <brellix.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* The whole file in memory the caller frees; NULL when it cannot be read. */
static uint8_t* readFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    return NULL;
  }
  uint8_t* bytes = NULL;
  size_t used = 0, capacity = 0;
  for (;;) {
    if (used == capacity) {
      capacity = capacity == 0 ? 1 << 16 : capacity * 2;
      uint8_t* grown = realloc(bytes, capacity);
      if (grown == NULL) {
        break;
      }
      bytes = grown;
    }
    const size_t got = fread(bytes + used, 1, capacity - used, file);
    used += got;
    if (got == 0) {
      break;
    }
  }
  const int failed = ferror(file) || !feof(file);
  fclose(file);
  if (failed) {
    free(bytes);
    return NULL;
  }
  *size = used;
  return bytes;
}

/* One BRLX_DecodeFrames call for the units of one group, then every frame it
   hands out. The frame pointers stay valid until the next BRLX_DecodeFrames
   that gets past cutting its buffer, or BRLX_Destroy: use them before then. */
static int decodeGroup(BRLX_Handle decoder, uint8_t* data, size_t size, uint32_t unitCount, uint32_t precision,
                       uint32_t* frames) {
  if (unitCount > UINT16_MAX || size > INT32_MAX) {
    fprintf(stderr, "decode_file: a group of %u units, %zu bytes, is too large for one call\n", unitCount, size);
    return 1;
  }
  BRLX_Bitstream input = {0};
  input.unitSizePrecision = (uint16_t)precision;
  input.unitCount = (uint16_t)unitCount;
  input.size = (uint32_t)size;
  input.data = data;
  const int32_t code = BRLX_DecodeFrames(decoder, &input);
  if (code != BRLX_OK) {
    fprintf(stderr, "decode_file: BRLX_DecodeFrames returned %d\n", code);
    return 1;
  }
  BRLX_Frame frame;
  while (BRLX_GetFrame(decoder, &frame) == BRLX_OK) {
    printf("frame %u: %u points, %s\n", *frames, frame.pointCount, frame.colors != NULL ? "with colours" : "no colours");
    ++*frames;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: decode_file <stream.v3c> [create flags]\n");
    return 2;
  }
  const int32_t flags = argc == 3 ? (int32_t)strtol(argv[2], NULL, 0) : BRLX_NAL_LENGTH_PREFIX;
  size_t fileSize = 0;
  uint8_t* file = readFile(argv[1], &fileSize);
  if (file == NULL || fileSize < 2) {
    fprintf(stderr, "decode_file: cannot read a V3C sample stream from %s\n", argv[1]);
    free(file);
    return 1;
  }
  /* The header byte: its top three bits are the size fields' width minus one.
     The library's buffer starts after it, with the first unit's size field. */
  const uint32_t precision = (file[0] >> 5) + 1u;
  uint8_t* units = file + 1;
  const size_t size = fileSize - 1;

  BRLX_Handle decoder = NULL;
  if (BRLX_Create(&decoder, flags, 0) != BRLX_OK) {
    fprintf(stderr, "decode_file: BRLX_Create failed\n");
    free(file);
    return 1;
  }
  int status = 0;
  uint32_t frames = 0, groupUnits = 0;
  size_t groupStart = 0, at = 0;
  while (status == 0 && at < size) {
    /* Each unit: a big-endian size field of precision bytes, then the unit,
       whose first byte holds its type in the top five bits (0: a V3C
       parameter set, which starts a group). */
    uint64_t unitSize = 0;
    for (uint32_t i = 0; i < precision && at + i < size; ++i) {
      unitSize = unitSize << 8 | units[at + i];
    }
    if (size - at <= precision || unitSize == 0 || unitSize > size - at - precision) {
      fprintf(stderr, "decode_file: the unit at byte %zu is empty or runs past the end of the file\n", at + 1);
      status = 1;
      break;
    }
    if (units[at + precision] >> 3 == 0 && groupUnits > 0) {
      status = decodeGroup(decoder, units + groupStart, at - groupStart, groupUnits, precision, &frames);
      groupStart = at;
      groupUnits = 0;
    }
    ++groupUnits;
    at += precision + unitSize;
  }
  if (status == 0 && groupUnits > 0) {
    status = decodeGroup(decoder, units + groupStart, at - groupStart, groupUnits, precision, &frames);
  }
  BRLX_Destroy(&decoder);
  free(file);
  printf("%u frames\n", frames);
  return status;
}
