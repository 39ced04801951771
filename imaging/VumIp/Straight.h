// Straight-line page-edge fit: a bright page on a dark background, found by two
// points of each edge near the middle of the image, a line through each pair
// and the crossings of neighbouring lines.
//
//   entry point    DetectSlantAndSize3 (writes only the record's four corners)
//   lines          tagSTRAIGHT, CalcStraight, SetXGetY
//   crossings      CalcPointFrom2Straights and its three special cases
//   edge points    GetTopPoint, GetBottomPoint, GetLeftPoint, GetRightPoint
//   edge lines     GetTopStraight .. GetRightStraight, GetPaperLine
//   corners        CalcSlantFrom4Straight
//   debug          DebugDrawStraight
//
// Statuses: 0; 1 no edge point; 3 parallel axis lines; 4 parallel sloped lines;
// 5 coinciding points; 0x80000002 no gray image; 0x80000008 a bad record.
#pragma once

#include <cstdint>

#include "VumIp/Img2.h"
#include "VumIp/OneRadiate.h"
#include "core/ImageInfo.h"

struct tagSTRAIGHT {
    // Which of the fields below describe the line. The kind is explicit, so a
    // line on the image's left or top border (x = 0, y = 0) is representable.
    enum Kind : int32_t { kNone = 0, kSloped = 1, kVertical = 2, kHorizontal = 3 };

    double a = 0;  // y = a x + b
    double b = 0;
    double xconst = 0;  // vertical: x = xconst
    double yconst = 0;  // horizontal: y = yconst
    Kind kind = kNone;
};

int32_t CalcStraight(tagSTRAIGHT& s, const Vum::tagPOINT& p1, const Vum::tagPOINT& p2);
int32_t SetXGetY(const tagSTRAIGHT& s, int32_t x);

int32_t CalcPointStraightandXParallel(const tagSTRAIGHT& sloped, const tagSTRAIGHT& horizontal,
                                      Vum::tagPOINT& p);
int32_t CalcPointStraightandYParallel(const tagSTRAIGHT& sloped, const tagSTRAIGHT& vertical,
                                      Vum::tagPOINT& p);
int32_t CalcPointXParallelandYParallel(const tagSTRAIGHT& horizontal, const tagSTRAIGHT& vertical,
                                       Vum::tagPOINT& p);
int32_t CalcPointFrom2Straights(const tagSTRAIGHT& s1, const tagSTRAIGHT& s2, Vum::tagPOINT& p);

// The first page pixel (get > 128) scanning column x down / up, or line y
// right / left. 0, or 1 when there is none.
int32_t GetTopPoint(::CImg* img, Vum::tagPOINT& p, int32_t x);
int32_t GetBottomPoint(::CImg* img, Vum::tagPOINT& p, int32_t x);
int32_t GetLeftPoint(::CImg* img, Vum::tagPOINT& p, int32_t y);
int32_t GetRightPoint(::CImg* img, Vum::tagPOINT& p, int32_t y);

// The edge line through the points at W/2 -+ (W/8 + offset) (top, bottom) or
// H/2 -+ (H/8 + offset) (left, right).
int32_t GetTopStraight(tagSTRAIGHT& s, ::CImg* img, int offset);
int32_t GetBottomStraight(tagSTRAIGHT& s, ::CImg* img, int offset);
int32_t GetLeftStraight(tagSTRAIGHT& s, ::CImg* img, int offset);
int32_t GetRightStraight(tagSTRAIGHT& s, ::CImg* img, int offset);

// All four edge lines, each tried at offsets 0 .. 9.
int32_t GetPaperLine(tagSTRAIGHT& top, tagSTRAIGHT& bottom, tagSTRAIGHT& left, tagSTRAIGHT& right,
                     ::CImg* img);
int32_t CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                               const tagSTRAIGHT& right, tagSLANTSIZEINFO2* info);

// Draws the line with value 255.
void DebugDrawStraight(::CImg* img, const tagSTRAIGHT& s);

int32_t DetectSlantAndSize3(tagVUMIMAGEINFO* image, tagSLANTSIZEINFO2* info);
