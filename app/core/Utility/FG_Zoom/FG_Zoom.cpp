// The facade: type selection, engine ownership and forwarding; format tables and the
// engine's allocation helpers.
#include "FG_Zoom.h"

#include <cstdlib>
#include <new>

#include "FG_ZoomBilinear.h"

// The 0 for an unknown format is what the engine's Open tests to refuse it.
int FG_Zoom_SamplePerPixel(int bits) {
    switch (bits) {
        case 1:
        case 8:
        case 16:
            return 1;
        case 24:
        case 48:
            return 3;
        case 32:
        case 64:
            return 4;
        default:
            return 0;
    }
}

int FG_Zoom_BitsPerSample(int bits) {
    switch (bits) {
        case 1:
            return 1;
        case 8:
        case 24:
        case 32:
            return 8;
        case 16:
        case 48:
        case 64:
            return 16;
        default:
            return 0;
    }
}

// A size of 0 still asks for one byte, so a null pointer can only mean that the allocation failed.
int FG_Zoom_MemAlloc(void** where, size_t size) {
    *where = std::calloc(1, size == 0 ? 1 : size);
    return *where != nullptr ? 0 : 1;
}

// Clearing the pointer lets the engine's Close run any number of times over the same buffers.
void FG_Zoom_MemFree(void** where) {
    std::free(*where);
    *where = nullptr;
}

FG_Zoom::~FG_Zoom() {
    FG_Zoom::Close();
}

int FG_Zoom::Open(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits, int type) {
    if (m_engine != nullptr) {
        return kFGZoomWrongState;
    }
    const bool reduces = dstWidth < srcWidth || dstHeight < srcHeight;
    const bool tiny = srcWidth <= 5 || srcHeight <= 5;
    // Type 1 survives only for a small source that is not reduced. Enlarging 4 x 4 to 8 x 8, type
    // 3 becomes 2, while type 1 stays and is refused below.
    if (reduces || (tiny && type != 1) || bits == 1) {
        type = kFGZoomTypeBilinear;
    }
    // Types 0 and 2 name the bilinear engine, which opens only as type 2.
    if (type != 0 && type != kFGZoomTypeBilinear) {
        return kFGZoomBadArgument;
    }
    Record(type, dstWidth, dstHeight, srcWidth, srcHeight, bits);
    m_engine = new (std::nothrow) FG_ZoomBilinear;
    if (m_engine == nullptr) {
        Close();
        return kFGZoomNoMemory;
    }
    // Type 0 gets this far only for the engine to refuse it as a bad argument.
    const int result = m_engine->Open(dstWidth, dstHeight, srcWidth, srcHeight, bits, type);
    if (result != kFGZoomOK) {
        // Closed again, so that the next Open is not answered "already open".
        Close();
    }
    return result;
}

void FG_Zoom::Close() {
    // The engine is deleted through the base class, so the virtual destructor is what releases its
    // buffers.
    delete m_engine;
    m_engine = nullptr;
    m_readyRows = 0;
    Record(0, 0, 0, 0, 0, 0);
}

void FG_Zoom::Record(int type, int dstWidth, int dstHeight, int srcWidth, int srcHeight, int bits) {
    m_type = type;
    m_dstWidth = dstWidth;
    m_dstHeight = dstHeight;
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_bits = bits;
}

int FG_Zoom::Send(const void* row) {
    // The engine counts its own ready rows, so nothing has to be updated here.
    return m_engine != nullptr ? m_engine->Send(row) : kFGZoomWrongState;
}

int FG_Zoom::Read(void* row) {
    return m_engine != nullptr ? m_engine->Read(row) : kFGZoomWrongState;
}
