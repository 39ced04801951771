// Streaming row scaler.
//
//   FG_Zoom                  facade owning one engine (FG_ZoomBilinear.h holds the only one)
//   FG_Zoom2_Param           one entry of an axis' parameter table
//   FG_Zoom_SamplePerPixel   samples per pixel of a pixel format
//   FG_Zoom_BitsPerSample    bits per sample of a pixel format
//   FG_Zoom_MemAlloc/Free    the engine's buffer allocation
//
// Pixel formats are given as bits per pixel: 1 (bits from the most significant down),
// 8, 16 (one sample), 24, 48 (three samples), 32, 64 (four samples); 16-bit samples
// in the machine's byte order. A row is its pixels side by side with no padding.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of Open, Send and Read.
enum FG_ZoomResult : int {
    kFGZoomOK = 0,
    kFGZoomNoMemory = 1,     // Open: a buffer could not be allocated
    kFGZoomBadArgument = 2,  // bad size, bits or type; no row where one is needed
    kFGZoomWrongState = 3,   // already open, not open, rows waiting or none ready
};

// The only scaling type: linear enlarging, area averaging when reducing.
inline constexpr int kFGZoomTypeBilinear = 2;

// 1, 1, 1, 3, 4, 3, 4 for bits 1, 8, 16, 24, 32, 48, 64; 0 for any other value.
int FG_Zoom_SamplePerPixel(int bits);
// 1, 8, 16, 8, 8, 16, 16 for bits 1, 8, 16, 24, 32, 48, 64; 0 for any other value.
int FG_Zoom_BitsPerSample(int bits);

// Stores a zeroed block of `size` bytes in *where: 0, or 1 when the allocation fails
// (*where is then null). FG_Zoom_MemFree frees *where (null is fine) and clears it.
int FG_Zoom_MemAlloc(void** where, size_t size);
void FG_Zoom_MemFree(void** where);

// One position of an axis. Enlarging (or keeping) the axis: destination sample =
// (src[index] * weight + src[index + 1] * nextWeight) / denominator, and `tail` holds
// on the first entry of each run of equal `index` the run's length. Reducing it: the
// sum of src[index] * weight, of src[j] * destination size for index < j <= lastFull
// and of src[lastFull + 1] * nextWeight (the smoothed weight of a partly covered
// sample, `remainder` its unsmoothed coverage), over `denominator`; `tail` is the last
// source sample used.
struct FG_Zoom2_Param {
    int32_t index;
    int32_t weight;
    int32_t lastFull;
    int32_t nextWeight;
    int32_t remainder;
    int32_t denominator;
    int32_t tail;
};

// The scaler. Protocol: Open; for every source row from the top, Send it and, while
// Send answered 0 and ReadyRows() is not 0, Read into the next destination row; Close.
// Read writes exactly one destination row (destination width x samples per pixel
// samples, (width + 7) / 8 bytes at 1 bit); the caller advances by its own stride.
// One object belongs to one thread at a time.
class FG_Zoom {
public:
    FG_Zoom() = default;
    virtual ~FG_Zoom();
    FG_Zoom(const FG_Zoom&) = delete;
    FG_Zoom& operator=(const FG_Zoom&) = delete;

    // 0 opened, 1 out of memory, 2 bad argument (a size below 1 or above 2^30, bits not a format
    // above, an unsupported type), 3 already open. The type becomes 2 when an axis is
    // reduced, when the source is at most 5 pixels wide or high (unless 1 was asked)
    // and for 1-bit images; only type 2 can be opened. A failed Open leaves it closed.
    virtual int Open(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits, int type);
    // Releases the engine; the object can be opened again.
    virtual void Close();
    // 0 accepted, 2 no row or all source rows already sent, 3 not open or destination
    // rows waiting to be read.
    virtual int Send(const void* row);
    // 0 a row was written, 2 no buffer, 3 not open or no row ready.
    virtual int Read(void* row);

    // Destination rows computed and not yet read (the engine's while one exists).
    int ReadyRows() const { return m_engine != nullptr ? m_engine->ReadyRows() : m_readyRows; }

protected:
    void Record(int type, int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits);

    int m_readyRows = 0;
    int m_type = 0;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    int m_bits = 0;

private:
    FG_Zoom* m_engine = nullptr;  // owned
};
