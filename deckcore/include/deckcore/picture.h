#pragma once
// Picture exports: the main program makes, loads, draws, resizes, turns, saves and frees the
// engine's pictures through these. A handle is the picture's address, pointer-sized; every
// handle a function returns belongs to the caller, who frees it with cpic_destroy. Loading
// always returns a handle: a failed load gives an empty picture (width and height 0).
// Colours are 0x00BBGGRR. UTF-16 paths come with their length in units (-1: up to the zero).
#include <cstdint>

#include "deckcore/export.h"

typedef void* CpicHandle;

DECKCORE_API CpicHandle cpic_create(int32_t width, int32_t height);
DECKCORE_API CpicHandle cpic_load(const char* path);
DECKCORE_API CpicHandle cpic_loadW(const char16_t* path, int32_t length);
DECKCORE_API CpicHandle cpic_loadmem(const char* type, const uint8_t* bytes, int32_t count);
DECKCORE_API void cpic_destroy(CpicHandle picture);
DECKCORE_API CpicHandle cpic_resize(CpicHandle picture, int32_t width, int32_t height, int32_t filter);
DECKCORE_API CpicHandle cpic_resizebest(CpicHandle picture, int32_t width, int32_t height, int32_t filter);
DECKCORE_API CpicHandle cpic_rotate90(CpicHandle picture, int32_t orientation);
DECKCORE_API void cpic_rotate(CpicHandle source, CpicHandle target, double angle, int32_t circleOnly);
// The picture's device context for drawing into its pixels; null for an empty picture.
DECKCORE_API void* cpic_getHDC(CpicHandle picture);
DECKCORE_API int32_t cpic_getWidth(CpicHandle picture);
DECKCORE_API int32_t cpic_getHeight(CpicHandle picture);
DECKCORE_API int32_t cpic_getTransparencyMode(CpicHandle picture);
DECKCORE_API void cpic_setTransparencyMode(CpicHandle picture, int32_t mode);
DECKCORE_API void cpic_bitblt(CpicHandle target, int32_t x, int32_t y, int32_t width, int32_t height,
                              CpicHandle source, int32_t sourceX, int32_t sourceY);
DECKCORE_API void cpic_fillRectangle(CpicHandle picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     int32_t colour);
DECKCORE_API void cpic_fillTransparent(CpicHandle picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t colour, int32_t opacity);
// 1 when written, 0 when the file cannot be opened or written.
DECKCORE_API int32_t cpic_storeBMP(CpicHandle picture, const char* path);
DECKCORE_API int32_t cpic_storeBMPW(CpicHandle picture, const char16_t* path, int32_t length);
// Replaces the picture's APP1 block (clears it when app1Count <= 0), then writes the JPEG.
DECKCORE_API int32_t cpic_storeJPGW(CpicHandle picture, const char16_t* path, int32_t length, int32_t quality,
                                    const uint8_t* app1, int32_t app1Count);
