// Status codes of the algorithm library's entry points and engines, defined once.
// The names the modules use (kDetect..., ROTATE_ERR_...) are aliases of these.
//
//   error numbers    small system error numbers returned by the entry points
//                    (DetectSlantAndSizeEx, the text-slant functions, IpSetLastError)
//   engine statuses  0x8000000x, returned by the detectors, the rotation and the
//                    side-edge scan and passed through unchanged by the entry points
//
// Filter-chain steps use core/ResultCodes.h instead.
#pragma once

#include <cstdint>

// --- Error numbers ---------------------------------------------------------

constexpr int32_t kErrSuccess = 0;
constexpr int32_t kErrNotEnoughMemory = 8;
constexpr int32_t kErrInvalidData = 13;
constexpr int32_t kErrOutOfMemory = 14;
constexpr int32_t kErrInvalidParameter = 87;
constexpr int32_t kErrNotSupported = 120;

// --- Engine statuses -------------------------------------------------------

constexpr uint32_t kStatusUnhandled = 0x80000001u;     // geometry not handled
constexpr uint32_t kStatusNoMemory = 0x80000002u;      // memory exhausted
constexpr uint32_t kStatusBadParameter = 0x80000003u;  // bad argument or image format
constexpr uint32_t kStatusTooLittle = 0x80000008u;     // too little data, full table

// The same statuses for the entry points that return int32_t.
constexpr int32_t kDetectUnhandled = static_cast<int32_t>(kStatusUnhandled);
constexpr int32_t kDetectNoMemory = static_cast<int32_t>(kStatusNoMemory);
constexpr int32_t kDetectBadParameter = static_cast<int32_t>(kStatusBadParameter);
constexpr int32_t kDetectTooLittle = static_cast<int32_t>(kStatusTooLittle);
