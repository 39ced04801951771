// Helpers of the carrier-sheet path of method 13: four-point geometry for mapping
// the document found inside a straightened sheet back into the scan, and the small
// gray-image operations that prepare the sheet's inside.
//
//   four points      CheckFourPoint, RotateFourPoint, RotateRect, shift_four_point_result
//   crossings        is_cross_line, compare_rect_and_four_point, get_rect_from_points
//   resolutions      rescon_rect, rescon_four_point, rot_info_rescon, BuildSlant
//   rotation record  Result2RotInfo_Deskew, Result2RotInfo_CutOut
//   images           alloc_image, release_image, copy_image_info, copy_image_fields,
//                    to_gray_image, to_lineorder_color_bitmap, cutout_bitmap,
//                    to_rescn_x_bitmap, to_rescn_y_bitmap, FillImageUpside
//   debug            WriteDebugBitmap_Count, WriteDebugCarrierSheetInputImage,
//                    DumpImageInfo (write nothing)
//
// Four-point arrays are in the rotation record's order: left top, left bottom,
// right top, right bottom. Images made here own new[] pixels (release_image).
#pragma once

#include <cstdint>

#include "VumIp/DetectEx.h"
#include "VumIp/RotateImage.h"

// Re-orders p[4] as left top, left bottom, right top, right bottom: the two points
// with the smallest y are the top pair (the earlier point wins ties), the smaller
// x of each pair is left.
void CheckFourPoint(Vum::tagPOINT* p);
// Turns p[4] about the origin by the slant (vx, vy), then CheckFourPoint. Nothing
// when vx or vy is 0.
void RotateFourPoint(Vum::tagPOINT* p, int32_t vx, int32_t vy);
// The same on a result record's four corners.
void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC& rec, const Vum::tagPOINT& v);
// The bounding box of the rectangle's turned corners.
void RotateRect(Vum::tagRECT& rect, const Vum::tagPOINT& v);
// Adds (dx, dy) to the record's four corners.
void shift_four_point_result(tagDETECTSLANTSIZEEXBASIC& rec, int32_t dx, int32_t dy);

// Whether segment p-q meets the line through r and s (0 <= t <= 1 along p-q);
// then out receives the meeting point (may be null).
bool is_cross_line(const Vum::tagPOINT& p, const Vum::tagPOINT& q, const Vum::tagPOINT& r,
                   const Vum::tagPOINT& s, Vum::tagPOINT* out);
// rect becomes the bounding box of what the rectangle, turned by slant, shares
// with the quadrilateral four[4] (see the .cpp for the points it collects).
void compare_rect_and_four_point(Vum::tagRECT& rect, const Vum::tagPOINT& slant, const Vum::tagPOINT* four);
// Bounding box of count points; all zero when there are none.
void get_rect_from_points(Vum::tagRECT& rect, const Vum::tagPOINT* points, int32_t count);

// x becomes x * xNew / xOld and y likewise (truncating); an axis whose ratio is 1
// or whose divisor is 0 is left alone.
void rescon_rect(Vum::tagRECT& rect, int32_t xNew, int32_t xOld, int32_t yNew, int32_t yOld);
void rescon_four_point(Vum::tagPOINT* p, int32_t count, int32_t xNew, int32_t xOld, int32_t yNew,
                       int32_t yOld);
// Corners, slant and source width; a slant that becomes (0, 0) is made (1, 0).
void rot_info_rescon(tagROTATEINFO& rot, int32_t xNew, int32_t xOld, int32_t yNew, int32_t yOld);
// The vector of `lengthUm` micrometres along v at resolutions xres, yres; v
// unchanged when the smaller resolution is 0. A (0, 0) vector counts as (1, 0).
Vum::tagPOINT BuildSlant(Vum::tagPOINT v, int32_t xres, int32_t yres, int32_t lengthUm);

// A zeroed rotation record (size 140, last band, nearest neighbour) over the
// result's four corners and slant, a positive `offset` added to every corner y.
void Result2RotInfo_Deskew(tagROTATEINFO& rot, const tagDETECTSLANTSIZEEXBASIC& result, int32_t offset);
// The same over the result's axis-aligned rectangle, slant (width, 0).
void Result2RotInfo_CutOut(tagROTATEINFO& rot, const tagDETECTSLANTSIZEEXBASIC& result);

// Allocates stride x height bytes filled with `fill` (1, 8 or 24 bits per pixel;
// a zero stride becomes the packed line length). 0, or -1 for a bad geometry or
// no memory.
int32_t alloc_image(tagVUMIMAGEINFO& img, uint8_t fill);
void release_image(tagVUMIMAGEINFO& img);
// The fields of src inside its ulSize (at most 52 bytes); dst's size becomes 52.
void copy_image_fields(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src);
// copy_image_fields without the pixels: dst's pointer becomes null.
void copy_image_info(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src);
// The second sample (green) of a colour image as 8-bit gray into dst. -1 when src
// has one sample or no pixels, or dst already has pixels.
int32_t to_gray_image(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src);
// A 24-bit line-order image in pixel order; -1 as to_gray_image.
int32_t to_lineorder_color_bitmap(tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src);
// The part (x, y, width, height) of an 8-bit image, clipped to it. 87 for another
// depth or an empty part, 14 when memory runs out.
int32_t cutout_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t x, int32_t y, int32_t width,
                      int32_t height);
// Area-averaging resolution change of an 8-bit image from oldRes to the lower
// newRes along x (from column `offset`, at most maxSize columns) or along y (from
// line `offset`, at most maxSize lines). Equal resolutions cut out. 0, 87 for a
// higher new resolution, an old one of 0 or an empty result, 14 for memory.
int32_t to_rescn_x_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t newRes, int32_t oldRes,
                          int32_t offset, int32_t maxSize);
int32_t to_rescn_y_bitmap(const tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst, int32_t newRes, int32_t oldRes,
                          int32_t offset, int32_t maxSize);
// Fills the first (`top`) or last min(um x yres / 25400, height) lines with value.
void FillImageUpside(tagVUMIMAGEINFO& img, int32_t micrometres, uint8_t value, bool top);

int32_t WriteDebugBitmap_Count(const tagVUMIMAGEINFO& img, const char* name);
int32_t WriteDebugCarrierSheetInputImage(const tagVUMIMAGEINFO& front, const tagVUMIMAGEINFO& back);
void DumpImageInfo(const tagVUMIMAGEINFO& img);
