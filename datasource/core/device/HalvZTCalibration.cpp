// The scanner object's calibration: light adjustment passes, white and black
// references, the light curve from scanner memory, the shading data SENDs, the
// blank-space pass of a scanner that shades its own data, and the calibration state
// carried in and out as a blob.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "device/HalvZT.h"
#include "device/LightModePage.h"
#include "pipeline/RastroZTQ417.h"

namespace sc = ztq::scanner;
using Vum::Rastro::CImg;
namespace rz = Vum::Rastro::ZTQ417;

namespace {

constexpr double kReuseSeconds = 300.0;
// The light curve's block in scanner memory.
constexpr uint32_t kLightCurveAddress = 0x10080000;
// 512 KiB, which ExecGetMemory fetches in 64 chunks of 8192 bytes.
constexpr uint32_t kLightCurveSize = 0x80000;
// Two leading words (the record size and the zero pointer word) plus eleven 4-byte image words: 8
// + 44 = 52.
constexpr std::size_t kRecordSize = 52;
// The block's first four bytes hold the flag byte and three zeros, so a plane gets what is left.
constexpr std::size_t kShadingPlaneMax = sc::kShadingDataSize - 4;

// Copying through memcpy lets callers use any byte offset without regard to alignment; values are
// stored in host byte order.
template <typename T>
void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T>
T get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

sc::SAdjustInfo adjustBlock(const rz::tagSIDEADJUSTINFO& side) {
    sc::SAdjustInfo a;
    std::memcpy(a.gain, side.Gain1, 3);
    std::memcpy(a.offset, side.Offset1, 3);
    a.ledCurrent[0] = side.RedLED;
    a.ledCurrent[1] = side.GreenLED;
    a.ledCurrent[2] = side.BlueLED;
    return a;
}

// Colour enhancement wins over drop-out: any non-zero enhance gives 4. Otherwise drop-out 1 to 3
// passes through and other values become 0, so (2, 0) gives 2 and (5, 0) gives 0.
uint32_t lightSource(uint32_t dropOut, uint32_t enhance) {
    if (enhance)
        return 4;
    return dropOut >= 1 && dropOut <= 3 ? dropOut : 0;
}

// The 52-byte record of an image as a 32-bit writer lays it out; the pointer word is 0.
void putRecord(std::vector<uint8_t>& out, const CImg& img) {
    // Starting from zeros matters for a null image: its record is the size word and 48 zero bytes,
    // which SetShadingData recognises as an empty slot with no pixels after it.
    uint8_t rec[kRecordSize] = {};
    put<uint32_t>(rec, kRecordSize);
    if (!img.isNull()) {
        const Vum::tagIMAGEINFO& i = *static_cast<const Vum::tagIMAGEINFO*>(img);
        const int32_t words[] = {i.lXpos,        i.lYpos,       i.lWidth,
                                 i.lHeight,      i.lSync,       int32_t(i.tImageSize),
                                 i.lBps,         i.lSpp,        int32_t(i.ulRGBOrder),
                                 i.lXResolution, i.lYResolution};
        // Word k lands at byte 8 + 4k, so the image size (k = 5) is at byte 28. SetShadingData
        // reads by the same positions, so both must change together.
        for (std::size_t k = 0; k < std::size(words); ++k)
            put<int32_t>(rec + 8 + 4 * k, words[k]);
        out.insert(out.end(), rec, rec + kRecordSize);
        out.insert(out.end(), i.lpImage, i.lpImage + i.tImageSize);
        return;
    }
    out.insert(out.end(), rec, rec + kRecordSize);
}

// SET WINDOW for each calibrated side (eight lines of the full width), then DEFINE SCAN
// MODE pages 1 and 2 for the pass's composition.
uint32_t SetUpCalibrationPass(CHalvZT& zt, const tagScanParam& p, uint32_t maxWidth, uint32_t sides,
                              uint8_t bits, uint8_t composition) {
    for (uint8_t id = 0; id < sides; ++id) {
        sc::SScanWindow w;
        w.windowId = id;
        w.xResolution = uint16_t(p.ulScanXRes);
        w.yResolution = uint16_t(p.ulScanYRes);
        w.width = maxWidth;
        // Eight lines in 1/1200 inch: 8 x 1200 / resolution, for example 32 units at 300 dpi. The
        // resolution must not be 0; both callers check that before coming here.
        w.length = 9600 / p.ulScanYRes;
        w.imageComposition = composition;
        w.bitsPerPixel = bits;
        if (uint32_t rc = zt.ExecSetWindow(w))
            return rc;
    }
    sc::SScanModeParam feeding;
    feeding.kind = 1;
    // Folio and bReserved force two-sided feeding whatever the side mode says, matching the side
    // count worked out in CurrentConditions.
    feeding.values[0] = uint8_t(p.bFolio || p.bReserved ? 2 : p.ulSideMode);
    feeding.values[1] = p.bBatch ? 0x40 : 0;
    if (uint32_t rc = zt.ExecDefineScanMode(feeding))
        return rc;
    return zt.ExecDefineScanMode(LightModePage(p, composition));
}

}  // namespace

double CHalvZT::Now() const {
    if (mClock)
        return mClock();
    using namespace std::chrono;
    // Seconds from 1 January 1970 to 1 January 2001: 11,323 days of 86,400 seconds.
    constexpr double kUnixTo2001 = 978307200.0;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kUnixTo2001;
}

// Lays the conditions out at fixed offsets so that CanReuseCalibration can compare them with one
// memcmp. The array starts zeroed because the gaps at bytes 20-23 and 28-31 fall inside the
// compared range and must match too. The same bytes open the blob of GetShadingData, so moving a
// field changes that format.
std::array<uint8_t, CHalvZT::kConditionsSize> CHalvZT::CurrentConditions(double now) const {
    const tagScanParam& p = mSession.param;
    std::array<uint8_t, kConditionsSize> c{};
    const uint32_t sides = (p.ulSideMode == 2 || p.bFolio || p.bReserved) ? 2 : 1;
    c[0] = p.bAfterPrescan;
    put<uint32_t>(&c[4], sides);
    put<uint32_t>(&c[8], p.ulScanXRes);
    put<uint32_t>(&c[12], p.ulScanYRes);
    put<float>(&c[16], p.fLeft);
    put<float>(&c[24], p.fWidth);
    put<uint32_t>(&c[32], p.ulChannels);
    put<uint32_t>(&c[36], p.ulDropOutFront);
    put<uint32_t>(&c[40], p.ulDropOutBack);
    put<uint32_t>(&c[44], p.ulColorEnhanceFront);
    put<uint32_t>(&c[48], p.ulColorEnhanceBack);
    c[52] = p.bReserved;
    put<double>(&c[56], now);
    return c;
}

bool CHalvZT::CanReuseCalibration(const std::array<uint8_t, kConditionsSize>& wanted, double now) const {
    // One image is enough, because a blank-space pass leaves only white references and its state
    // must be reusable as well.
    bool any = false;
    for (const CImg& img : mReferences)
        any = any || !img.isNull();
    if (!any)
        return false;
    // A calibration time in the future counts as fresh.
    if (now - get<double>(&mConditions[56]) > kReuseSeconds)
        return false;
    // Side count through bReserved; the prescan flag and the time are not conditions.
    return std::memcmp(&wanted[4], &mConditions[4], 49) == 0;
}

void CHalvZT::DeleteShadingState() {
    for (CImg& img : mReferences)
        img.deleteImg();
    // Zeroed conditions carry time 0. If a later calibration fails halfway and leaves some
    // references behind, the system clock is far more than 300 s past that time, so the partial
    // state is not reused.
    mConditions.fill(0);
}

uint32_t CHalvZT::SendShadingData(const uint8_t* plane, uint32_t length, uint32_t colorIndex, bool black,
                                  bool back) {
    // A 600 dpi plane of the full width (10,368 bytes) is longer than the block holds:
    // the scanner takes the first 10,240 bytes, and failing every such scan helps nobody.
    length = std::min<uint32_t>(length, kShadingPlaneMax);
    std::vector<uint8_t> block;
    try {
        // Zero filling supplies the three bytes after the flag and pads a plane shorter than the
        // block.
        block.assign(sc::kShadingDataSize, 0);
    } catch (const std::bad_alloc&) {
        return sc::kErrNoMemory;
    }
    // Bit 0 marks the back, bits 2-3 hold the colour index and bit 6 marks black: back, index 2,
    // black gives 0x01 + 0x08 + 0x40 = 0x49.
    block[0] = uint8_t((back ? 0x01 : 0) | ((colorIndex & 3) << 2) | (black ? 0x40 : 0));
    if (length)
        std::memcpy(&block[4], plane, length);
    return ExecSend(uint32_t(block.size()), block.data(), sc::kKindShading);
}

// A false result has already destroyed the old references. The caller must then calibrate and
// store `wanted` in mConditions only once everything has succeeded; its time is that of the start
// of the calibration.
bool CHalvZT::ReuseCalibration(std::array<uint8_t, kConditionsSize>& wanted) {
    const double now = Now();
    wanted = CurrentConditions(now);
    if (CanReuseCalibration(wanted, now))
        return true;
    DeleteShadingState();
    return false;
}

uint32_t CHalvZT::AdjustLight() {
    const tagScanParam& p = mSession.param;
    std::array<uint8_t, kConditionsSize> wanted;
    if (ReuseCalibration(wanted))
        return 0;

    // Taken from the conditions so that the passes and the reuse check work with the same side
    // count.
    const uint32_t sides = get<uint32_t>(&wanted[4]);
    const bool colour = p.ulChannels == 2;
    rz::tagADJUSTINFO info{};
    info.ulSize = rz::kAdjustInfoSize;
    info.bDuplex = sides == 2;
    info.lXResolution = int32_t(p.ulScanXRes);
    info.ScanMode = colour ? 2 : 1;
    // The drop-out and enhancement choices select a light source only for non-colour scans; in
    // colour both fields stay 0.
    if (!colour) {
        info.FrontLightSorce = lightSource(p.ulDropOutFront, p.ulColorEnhanceFront);
        info.BackLightSorce = lightSource(p.ulDropOutBack, p.ulColorEnhanceBack);
    }
    rz::AdjustLightFirst(&info);

    if (p.ulScanYRes == 0 || mSession.ulMaxWidth == 0)
        return sc::kErrNoMemory;
    // Converts 1/1200 inch to pixels, multiplying in 64 bits so that the product cannot overflow:
    // 10,200 units at 300 dpi give 2550 pixels.
    const int32_t sideWidth = int32_t(uint64_t(mSession.ulMaxWidth) * p.ulScanXRes / 1200);
    // Both sides arrive in one band, so duplex doubles its width.
    const int32_t width = sideWidth * int32_t(sides);
    // Bytes of a 12-bit line, rounded up to an even count: 2550 pixels need 3825 bytes and get
    // 3826, while 5100 pixels need exactly 7650.
    const int32_t sync = ((width * 12 + 7) / 8 + 1) & ~1;
    CImg& frontWhite = mReferences[kFrontWhite];
    CImg& backWhite = mReferences[kBackWhite];
    CImg& frontBlack = mReferences[kFrontBlack];
    CImg& backBlack = mReferences[kBackBlack];

    // Phase 0 repeats adjustment passes until the library sets bAdjustComplete; phase 2 then takes
    // the white reference and phase 1 the black one, after which phase is 0 again and the loop
    // ends.
    int phase = 0;
    uint32_t pass = 0;
    while (!info.bAdjustComplete || phase != 0) {
        // The black pass sends no adjustment data, so it runs with what was sent for the white
        // pass just before it.
        if (phase != 1) {
            if (uint32_t rc =
                    ExecSetAdjustData(adjustBlock(info.FrontAdjustInfo), adjustBlock(info.BackAdjustInfo)))
                return rc;
        }
        // The condition groups as (pass 1 to 4, or colour) ? 5 : 2. A non-colour calibration
        // therefore uses composition 2 on pass 0, 5 on passes 1 to 4 and 2 from then on, whichever
        // phase those passes fall in.
        const uint8_t composition = (pass >= 1 && pass <= 4) || colour ? 5 : 2;
        if (uint32_t rc = SetUpCalibrationPass(*this, p, mSession.ulMaxWidth, sides, 12, composition))
            return rc;
        // During adjustment the library chooses the window ids, front in the low byte and back in
        // the next. The reference passes replace them with fixed ids.
        uint8_t ids[2] = {uint8_t(info.ScanInfo & 0xFF), uint8_t(info.ScanInfo >> 8)};
        if (phase == 1)
            ids[0] = ids[1] = 0xFF;
        else if (phase == 2)
            ids[0] = ids[1] = 0xFE;
        if (uint32_t rc = ExecScan(sides, ids))
            return rc;

        const int32_t spp = composition == 5 ? 3 : 1;
        CImg band;
        if (!band.createImg(width, 8, sync, 12, spp, Vum::LINE_ORDER, int32_t(p.ulScanXRes),
                            int32_t(p.ulScanYRes)))
            return 3;
        // Eight lines of each sample: with a 3826-byte line, 30,608 bytes for one sample and
        // 91,824 for three.
        uint32_t length = uint32_t(spp * sync * 8);
        if (uint32_t rc = ExecRead(length, static_cast<Vum::tagIMAGEINFO*>(band)->lpImage, sc::kKindImage))
            return rc;
        if (uint32_t rc = ExecObjectPosition(0))
            return rc;
        if (phase == 0) {
            if (rz::AdjustLightNext(band, &info) != 0)
                return kLibraryFailure;
            phase = info.bAdjustComplete ? 2 : 0;
        } else {
            CImg& f = phase == 2 ? frontWhite : frontBlack;
            CImg& b = phase == 2 ? backWhite : backBlack;
            if (rz::AdjustLightLast(f, b, band, &info) != 0)
                return kLibraryFailure;
            // Steps from white (2) to black (1) to finished (0).
            --phase;
        }
        ++pass;
    }

    std::vector<uint8_t> curve;
    try {
        curve.resize(kLightCurveSize);
    } catch (const std::bad_alloc&) {
        return sc::kErrNoMemory;
    }
    // Read only after the loop, since the curve is used together with the finished references.
    if (uint32_t rc = ExecGetMemory(kLightCurveAddress, uint32_t(curve.size()), curve.data()))
        return rc;
    if (rz::AdjustLightFix(frontWhite, frontBlack, &info, Vum::Rastro::SIDE_FRONT, curve.data(),
                           uint32_t(curve.size())) != 0)
        return kLibraryFailure;
    if (info.bDuplex && rz::AdjustLightFix(backWhite, backBlack, &info, Vum::Rastro::SIDE_BACK, curve.data(),
                                           uint32_t(curve.size())) != 0)
        return kLibraryFailure;

    for (uint32_t side = 0; side < sides; ++side) {
        for (bool black : {false, true}) {
            // Follows the order of the reference enum: front black 0, front white 1, back black 2,
            // back white 3. White is sent before black for each side.
            const CImg& img = mReferences[side * 2 + (black ? 0 : 1)];
            if (img.isNull())
                return sc::kErrNoMemory;
            const Vum::tagIMAGEINFO& i = *static_cast<const Vum::tagIMAGEINFO*>(img);
            for (uint32_t index = 0; index < 3; ++index) {
                // Only the first line of each sample is sent. In line order the three colour lines
                // follow one another, one lSync apart; a one-sample reference sends the same line
                // under all three indexes.
                const uint8_t* plane = i.lpImage + (i.lSpp == 3 ? index : 0) * std::size_t(i.lSync);
                if (uint32_t rc = SendShadingData(plane, uint32_t(i.lSync), index, black, side == 1))
                    return rc;
            }
        }
    }
    // Stored last, so that an early return leaves the zeroed conditions and the next scan
    // calibrates again.
    mConditions = wanted;
    return 0;
}

uint32_t CHalvZT::BlankSpaceScan() {
    const tagScanParam& p = mSession.param;
    std::array<uint8_t, kConditionsSize> wanted;
    if (ReuseCalibration(wanted))
        return 0;
    if (p.ulScanYRes == 0 || mSession.ulMaxWidth == 0)
        return sc::kErrNoMemory;

    const uint32_t sides = get<uint32_t>(&wanted[4]);
    const bool colour = p.ulChannels == 2;
    const uint8_t composition = colour ? 5 : 2;
    if (uint32_t rc = SetUpCalibrationPass(*this, p, mSession.ulMaxWidth, sides, 8, composition))
        return rc;
    const uint8_t ids[2] = {0xF3, 0xF3};
    if (uint32_t rc = ExecScan(sides, ids))
        return rc;

    const int32_t spp = colour ? 3 : 1;
    const int32_t width = int32_t(uint64_t(mSession.ulMaxWidth) * p.ulScanXRes / 1200) * int32_t(sides);
    // One byte a pixel, rounded up to an even line length: 2551 becomes 2552.
    const int32_t sync = (width + 1) & ~1;
    CImg band;
    if (!band.createImg(width, 8, sync, 8, spp, Vum::LINE_ORDER, int32_t(p.ulScanXRes),
                        int32_t(p.ulScanYRes)))
        return 3;
    uint32_t length = uint32_t(spp * sync * 8);
    if (uint32_t rc = ExecRead(length, static_cast<Vum::tagIMAGEINFO*>(band)->lpImage, sc::kKindImage)) {
        // A short band ends with sense key 0, which decodes to success.
        if (uint32_t sensed = SenseError(rc))
            return sensed;
    }
    if (uint32_t rc = ExecObjectPosition(0))
        return rc;

    // No adjustment passes ran, so the library gets only the structure size and the duplex flag;
    // the rest is zero.
    rz::tagADJUSTINFO info{};
    info.ulSize = rz::kAdjustInfoSize;
    info.bDuplex = sides == 2;
    CImg& frontWhite = mReferences[kFrontWhite];
    CImg& backWhite = mReferences[kBackWhite];
    if (rz::AdjustLightLast(frontWhite, backWhite, band, &info) != 0)
        return kLibraryFailure;
    // Checked even though the library reported success, because the white references are the whole
    // result of this pass.
    if (frontWhite.isNull() || (sides == 2 && backWhite.isNull()))
        return sc::kErrNoMemory;
    // The emptied band stands for the black reference the scanner keeps to itself.
    band.deleteImg();
    if (rz::AdjustLightFix(frontWhite, band, nullptr, Vum::Rastro::SIDE_FRONT, nullptr, 0) != 0)
        return kLibraryFailure;
    if (sides == 2 && rz::AdjustLightFix(backWhite, band, nullptr, Vum::Rastro::SIDE_BACK, nullptr, 0) != 0)
        return kLibraryFailure;
    mConditions = wanted;
    return 0;
}

// The blob is the 64 condition bytes, then four records in enum order, each followed by its
// pixels. Only the front pair is required: a one-sided calibration writes its missing back images
// as empty records, and a blank-space state, having no front black, gives an empty blob.
std::vector<uint8_t> CHalvZT::GetShadingData() const {
    std::vector<uint8_t> blob;
    if (mReferences[kFrontBlack].isNull() || mReferences[kFrontWhite].isNull())
        return blob;
    blob.assign(mConditions.begin(), mConditions.end());
    for (const CImg& img : mReferences)
        putRecord(blob, img);
    return blob;
}

void CHalvZT::SetShadingData(const uint8_t* data, std::size_t length) {
    if (!data || length == 0)
        return;
    if (length < kConditionsSize)
        return;
    // Everything is parsed into local images first, so a blob rejected at any point leaves the
    // current calibration untouched.
    std::array<CImg, 4> images;
    std::size_t at = kConditionsSize;
    for (CImg& img : images) {
        // `at` never passes `length`, because each advance is checked first; the unsigned
        // subtraction therefore cannot wrap.
        if (length - at < kRecordSize || get<uint32_t>(data + at) != kRecordSize)
            return;
        int32_t w[11];
        for (std::size_t k = 0; k < 11; ++k)
            w[k] = get<int32_t>(data + at + 8 + 4 * k);
        at += kRecordSize;
        bool empty = true;
        for (int32_t v : w)
            empty = empty && v == 0;
        // Only a record whose eleven words are all zero counts as an empty slot; the next record
        // then follows at once.
        if (empty)
            continue;
        // A negative size word becomes at least 2^31 here and fails the next check unless that
        // many bytes really follow.
        const uint32_t size = uint32_t(w[5]);
        if (length - at < size)
            return;
        // The geometry must describe exactly the bytes that follow before anything is
        // allocated for it: a few bytes may not claim gigabytes.
        if (CImg::calcSize(w[4], w[3], w[7], uint32_t(w[8])) != size)
            return;
        if (!img.createImg(w[0], w[1], w[2], w[3], w[4], w[6], w[7], uint32_t(w[8]), w[9], w[10]))
            return;
        auto& info = *static_cast<Vum::tagIMAGEINFO*>(img);
        // The copy below writes `size` bytes, so the image as created must have exactly that size.
        if (info.tImageSize != size)
            return;
        std::memcpy(info.lpImage, data + at, size);
        at += size;
    }
    // Bytes left over after the fourth record also reject the blob.
    if (at != length)
        return;
    // The deletion zeroes the conditions, so it has to come before they are copied in. The
    // calibration time comes from the blob too, so the 300 s keep counting from the original
    // calibration.
    DeleteShadingState();
    std::memcpy(mConditions.data(), data, kConditionsSize);
    for (std::size_t k = 0; k < images.size(); ++k)
        mReferences[k].attachImg(images[k]);
}
