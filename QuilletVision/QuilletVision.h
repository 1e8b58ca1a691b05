/* The text-recognition plugin's C interface, shared by libQuilletVision.so and its client. */
#ifndef QUILLET_VISION_H
#define QUILLET_VISION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    int32_t width, height; /* pixels, both > 0 */
    int32_t bytes_per_line; /* >= 4 * width */
    const uint8_t *pixels; /* RGBA8888, straight alpha, top row first; borrowed for the call */
} quillet_vision_image;

/* 1 when the English model loads, else 0. */
int quillet_vision_available(void);

/* Compact UTF-8 JSON for the caller to release with quillet_vision_free, or NULL when the JSON
 * cannot be produced. A NULL or invalid image gives an empty result, never a crash. */
char *quillet_vision_lines_json(const quillet_vision_image *image);
char *quillet_vision_scan_json(const quillet_vision_image *image);
void quillet_vision_free(char *json);

/* Frees the initialised engines (some 20 MB each) that no call is using; the next recognition
 * loads one again. Returns how many were freed. Safe to call at any time, from any thread. */
int32_t quillet_vision_release_idle(void);

#ifdef __cplusplus
}
#endif

#endif
