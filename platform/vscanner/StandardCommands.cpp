// The virtual scanner's commands: identity, status, windows, modes, adjustment, the
// READ and SEND data kinds, memory, paper handling.
#include <algorithm>
#include <cstring>

#include "sensorsim/SensorModel.h"
#include "vscanner/VirtualScanner.h"

namespace ztq::vscanner {

using namespace scanner;

namespace {

// Implements the scanner's commands as functions that read the command and its data from a
// CommandContext, change the ScannerState it refers to, and either fill dataIn or call fail().
// installStandardHandlers() ties them to opcodes, each with a direction and a way to get the
// transfer length from the command; READ and SEND go through a second table keyed by data kind. A
// paper scan runs through the state: SET WINDOW stores windows, SCAN checks them and feeds the
// first sheet, image reads drain the page and feed further sheets in a batch, and the page's end
// fills the length and geometry blocks that other reads return.
LengthOf byte4() {
    return [](const Cdb& c) { return std::uint32_t(c[4]); };
}
// The 24-bit transfer length of the window, READ, SEND and adjustment commands, at most 16777215
// bytes.
LengthOf bytes6to8() {
    return [](const Cdb& c) { return getU24(&c[6]); };
}

// Writes a fixed-width text field without a terminator: "ABC" in a width of 8 becomes the three
// letters and five spaces, and a longer text is cut at the width.
void putField(std::uint8_t* out, const std::string& text, std::size_t width) {
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

template <std::size_t N>
void answer(CommandContext& ctx, const std::array<std::uint8_t, N>& bytes) {
    ctx.dataIn.assign(bytes.begin(), bytes.end());
}

void inquiry(CommandContext& ctx) {
    ScannerState& s = ctx.state;
    // Bit 0 of byte 1 asks for an extended page, and 0xF0 is the one page accepted. Without the
    // bit the page code must be zero.
    const bool evpd = ctx.cdb[1] & 1;
    if (evpd) {
        if (ctx.cdb[2] != 0xF0)
            return ctx.fail(sense::kInvalidField);
        return answer(ctx, s.inquiryEx);
    }
    if (ctx.cdb[2] != 0)
        return ctx.fail(sense::kInvalidField);
    std::array<std::uint8_t, kInquirySize> b{};
    b[0] = s.deviceType & 0x1F;
    b[2] = 0x02;  // version
    b[3] = 0x02;  // response data format
    // The additional length counts what follows byte 4, so the first five bytes are left out.
    b[4] = kInquirySize - 5;
    putField(&b[8], s.vendor, 8);
    putField(&b[16], s.product, 16);
    putField(&b[32], s.revision, 4);
    answer(ctx, b);
}

// Sense is reported once: reading it clears the latch, and a second request gets the "none" sense.
// A command that succeeds does not clear the latch, so the sense of an earlier failure waits here
// until it is fetched or replaced, or ERROR CLEAR drops it.
void requestSense(CommandContext& ctx) {
    answer(ctx, encodeSense(ctx.state.latchedSense.value_or(sense::kNone)));
    ctx.state.latchedSense.reset();
}

void setWindow(CommandContext& ctx) {
    auto d = ctx.dataOut;
    if (d.size() < kWindowHeaderSize)
        return ctx.fail(sense::kInvalidField);
    const std::size_t descriptorLength = getU16(&d[6]);
    // A descriptor may be longer than the part parsed here. The announced length is the loop's
    // step, so the check also keeps a length of zero from looping for ever.
    if (descriptorLength < kWindowDescriptorSize)
        return ctx.fail(sense::kInvalidField);
    // One or more descriptors; each names its window.
    for (std::size_t at = kWindowHeaderSize; at + descriptorLength <= d.size(); at += descriptorLength) {
        // Parsed into a local first, so that the id is checked before it is used as an index and a
        // refused descriptor does not overwrite a stored window.
        SScanWindow w;
        parseWindowDescriptor(d.subspan(at, descriptorLength), w);
        if (w.windowId > 1)
            return ctx.fail(sense::kInvalidField);
        // Only a scanner in device-side mode compresses, and only as JPEG.
        if (w.compressionType != 0 && (w.compressionType != kCompressionJpeg || !ctx.state.deviceSideMode()))
            return ctx.fail(sense::kInvalidField);
        ctx.state.windows[w.windowId] = w;
    }
}

// A window that was never set is an error, not a default. The stored values are encoded again, so
// the host gets back what the parser understood rather than its own bytes.
void getWindow(CommandContext& ctx) {
    const std::uint8_t id = ctx.cdb[5];
    if (id > 1 || !ctx.state.windows[id])
        return ctx.fail(sense::kInvalidField);
    answer(ctx, encodeWindow(*ctx.state.windows[id]));
}

// The mode tests read the pages stored by defineScanMode(), where the index is the position of the
// page code in kScanModePageCodes. A page that was never sent counts as all flags off.
bool continueAfterDoubleFeed(const ScannerState& s) {
    return s.scanModePages[0] && ((*s.scanModePages[0])[5] & 0x10);
}

bool batchMode(const ScannerState& s) {
    return s.scanModePages[1] && ((*s.scanModePages[1])[6] & 0x40);
}

// Shares byte 6 of the second page with batchMode(): 0x60 turns both on, 0x40 only the batch.
bool pageEdgeMode(const ScannerState& s) {
    return s.scanModePages[1] && ((*s.scanModePages[1])[6] & 0x20);
}

// Takes the next sheet into the paper path; the sense that stops it otherwise.
std::optional<Sense> feedSheet(ScannerState& s) {
    // A standing condition blocks every feed until ERROR CLEAR, or OBJECT POSITION for a jam,
    // removes it.
    if (s.deviceCondition)
        return s.deviceCondition;
    if (s.feeder.empty())
        return sense::kNoPaper;
    Sheet& next = s.feeder.front();
    if (next.fault == SheetFault::CoverOpen) {
        // The sheet stays; once the cover is closed (ERROR CLEAR) it feeds.
        next.fault = SheetFault::None;
        s.deviceCondition = sense::kCoverOpen;
        return sense::kCoverOpen;
    }
    // The front window describes the page whenever the front is scanned: sides 3 and 1 use window
    // 0, sides 2 uses window 1. scan() has already refused a side without a window, so the
    // dereference below has a value.
    const auto& window = s.windows[(s.scanSides & 1) ? 0 : 1];
    // next refers to the front of the feeder, so the sheet is moved out before the pop destroys
    // that element.
    s.page.emplace(std::move(next), *window, s.scanSides, pageEdgeMode(s));
    s.feeder.pop_front();
    s.pageEnded = false;
    // Bytes 4 to 7 count the sheets fed. A host that sends the device data block replaces the
    // count, and feeding goes on from the new value.
    putU32(&s.deviceData[4], getU32(&s.deviceData[4]) + 1);
    return std::nullopt;
}

// A calibration pass (ids 0xFE lit, 0xFF dark): eight lines of 12-bit samples packed
// two in three bytes, line order, each plane line the front half then the back half,
// as the sensor reads the white strip with the adjustment last sent.
void calibrationBand(ScannerState& s, bool lit, unsigned sideCount) {
    const auto& window = s.windows[0] ? s.windows[0] : s.windows[1];
    if (!window)
        return;
    // The window width is in 1/1200 inch: 10200 at 300 dpi gives 2550 pixels. The product is
    // formed in 64 bits so that it cannot wrap.
    const auto width = static_cast<std::int32_t>(std::uint64_t(window->width) * window->xResolution / 1200);
    const sensorsim::SensorModel sensor(width);
    const int planes = window->imageComposition == 5 ? 3 : 1;
    std::vector<std::vector<std::uint8_t>> lines;
    for (int plane = 0; plane < planes; ++plane) {
        std::vector<std::uint16_t> samples;
        for (unsigned side = 0; side < sideCount; ++side) {
            // A side whose adjustment was never sent is read with the default values.
            const SAdjustInfo adjust = s.adjust[side].value_or(SAdjustInfo{});
            // The front end has one gain and one offset per side.
            sensorsim::SideSettings regs;
            regs.gain = adjust.gain[0];
            regs.offset = adjust.offset[0];
            regs.led = {adjust.ledCurrent[0], adjust.ledCurrent[1], adjust.ledCurrent[2]};
            auto line = sensor.line(int(side), planes == 3 ? plane : -1, regs, lit);
            // The sides are joined before packing, so with an odd width one three-byte group holds
            // the last front sample and the first back sample.
            samples.insert(samples.end(), line.begin(), line.end());
        }
        auto packed = sensorsim::pack12(samples);
        // Two sides of 2551 pixels are 5102 samples, which pack into 7653 bytes and are padded to
        // 7654; an even size stays as it is.
        packed.resize((packed.size() + 1) & ~std::size_t(1));  // lines are an even number of bytes
        lines.push_back(std::move(packed));
    }
    s.imageData.clear();
    // The sensor is modelled once per plane and the result repeated, so the eight rows are
    // identical. Within a row the planes follow one another.
    for (int row = 0; row < 8; ++row)
        for (const auto& line : lines)
            s.imageData.insert(s.imageData.end(), line.begin(), line.end());
}

// The blank-space pass (ids 0xF3) of a scanner that shades its own data: eight 8-bit
// lines of the white strip as its shading leaves it, line order, each plane line the
// front half then the back half, padded to an even number of bytes.
void blankSpaceBand(CommandContext& ctx, unsigned sideCount) {
    ScannerState& s = ctx.state;
    const auto& window = s.windows[0] ? s.windows[0] : s.windows[1];
    if (!window)
        return ctx.fail(sense::kSequence);
    if (window->bitsPerPixel != 8)
        return ctx.fail(sense::kInvalidField);
    // For 10200 at 300 dpi, both sides and three planes, a plane line is 2550 * 2 = 5100 bytes and
    // the band 5100 * 3 * 8 = 122400. An odd line such as 2551 is rounded up to 2552 before the
    // planes are counted.
    const std::uint64_t width = std::uint64_t(window->width) * window->xResolution / 1200 * sideCount;
    const std::uint64_t planes = window->imageComposition == 5 ? 3 : 1;
    s.imageData.assign(((width + 1) & ~std::uint64_t(1)) * planes * 8, kShadedWhite);
}

void scan(CommandContext& ctx) {
    ScannerState& s = ctx.state;
    s.lastScanIds.assign(ctx.dataOut.begin(), ctx.dataOut.end());
    ++s.scanCount;
    s.batchStopped = false;
    // Calibration and blank-space passes (ids 0xF0 and up) read no paper.
    const auto& ids = s.lastScanIds;
    // The first id chooses the pass, and a second one of whatever value means both sides. The band
    // goes to imageData, which readImage() drains before it looks at paper.
    if (!ids.empty() && (ids[0] == 0xFE || ids[0] == 0xFF))
        return calibrationBand(s, ids[0] == 0xFE, ids.size() > 1 ? 2 : 1);
    if (!ids.empty() && ids[0] == 0xF3)
        return blankSpaceBand(ctx, ids.size() > 1 ? 2 : 1);
    unsigned sides = 0;
    for (std::uint8_t id : ids) {
        if (id > 1)
            return;
        if (!s.windows[id])
            return ctx.fail(sense::kSequence);
        // Sides are gathered as bits, so ids 0 and 1 give 3, id 1 alone gives 2, and a repeated id
        // changes nothing.
        sides |= 1u << id;
    }
    if (!sides)
        return;
    // What was left unread of an earlier page is dropped before the next sheet is fed.
    s.page.reset();
    s.scanSides = sides;
    s.batchActive = batchMode(s);
    // The first sheet is fed by SCAN itself, so an empty feeder or an open cover is reported here
    // rather than by the first read. Further sheets of a batch are fed in readPage().
    if (auto stop = feedSheet(s)) {
        s.batchActive = false;
        ctx.fail(*stop);
    }
}

void pageFinished(ScannerState& s) {
    s.pageEnded = true;
    // readPageEnd() counts this down, so the host sees the page as unfinished for that many reads.
    s.pageEndPending = s.pageEndBusyReads;
    const PageStream::PageEnd end = s.page->pageEnd();
    s.pageLength.fill(0);
    s.secondLength.fill(0);
    putU32(&s.pageLength[12], end.pageLength);
    putU32(&s.secondLength[12], end.sheetLength);
    for (int i = 0; i < 4; ++i)
        putU32(&s.pageGeometry[4 * i], end.margins[i]);
}

// Kind 0 from the paper path: the page's bytes; the end of each of its stream segments
// is a short read with the residue (at the page's end in continue mode, with the
// double-feed sense that ends the batch).
void readPage(CommandContext& ctx) {
    ScannerState& s = ctx.state;
    // In a batch the read after a page's end pulls in the next sheet. When none can be fed, its
    // sense ends the batch, and an empty feeder is the usual case.
    if (!s.page || s.pageEnded) {
        if (auto stop = feedSheet(s)) {
            s.page.reset();
            s.batchActive = false;
            return ctx.fail(*stop);
        }
    }
    PageStream& p = *s.page;
    // Keeps the page's bytes out of the command log.
    ctx.pageData = true;
    const std::uint64_t asked = ctx.requestedLength;
    const bool doubleFeed = p.sheet().fault == SheetFault::DoubleFeed;
    const bool carryOn = doubleFeed && continueAfterDoubleFeed(s);
    std::optional<std::uint64_t> fault = carryOn ? std::nullopt : p.faultAt();
    // With a fault at byte 5000 and reads of 4096, the first read ends at 4096 and ignores it; the
    // second would reach 8192, so it keeps the fault and delivers 904 bytes. A fault exactly at a
    // read's end waits for the next read, unless the page ends there too.
    if (fault && *fault >= p.position() + asked && *fault < p.totalBytes())
        fault.reset();  // not reached by this read
    const std::uint64_t limit = std::min(fault ? *fault : p.totalBytes(), p.segmentEnd());
    // The inner min keeps the unsigned subtraction from wrapping should the position lie beyond
    // the limit.
    const std::uint64_t n = std::min(asked, limit - std::min(limit, p.position()));
    p.read(n, ctx.dataIn);
    // The bytes ahead of the fault are already in dataIn and go out together with the failure.
    if (fault && p.position() == *fault) {
        const Sense stop = doubleFeed ? sense::kDoubleFeed : sense::kPaperJam;
        if (!doubleFeed)
            s.deviceCondition = stop;  // until the paper path is cleared
        // This destroys the object p refers to, so p must not be used from here on; the sense was
        // chosen beforehand.
        s.page.reset();
        s.batchActive = false;
        return ctx.fail(stop);
    }
    // Only a read that comes up short ends a segment. If the request fits the remaining bytes
    // exactly, it succeeds and the next read gets no data and the whole request as residue. With
    // 1000 bytes left and 4096 asked, the residue is 3096.
    if (n < asked) {
        const bool last = p.endSegment();
        if (last)
            pageFinished(s);
        Sense end = carryOn && last ? sense::kDoubleFeed : sense::kNone;
        // Even the "none" sense goes through fail(), because the host learns of the short read
        // from the check condition and the ILI flag.
        end.ili = true;
        end.information = static_cast<std::uint32_t>(asked - n);
        if (carryOn && last)
            s.batchActive = false;
        ctx.fail(end);
    }
}

// Position 1 leaves the current page readable, while 0 and 4 drop it. Position 4 also lifts a
// paper jam but no other condition; an open cover needs ERROR CLEAR.
void objectPosition(CommandContext& ctx) {
    const std::uint8_t how = ctx.cdb[1];
    if (how != 0 && how != 1 && how != 4)
        return ctx.fail(sense::kInvalidField);
    ctx.state.lastObjectPosition = how;
    if (how != 1)
        ctx.state.page.reset();  // ejected, or the path cleared
    if (how == 4 && ctx.state.deviceCondition == sense::kPaperJam)
        ctx.state.deviceCondition.reset();
}

// Memory is a map from start address to bytes. A read past the end of a region, or beyond a
// nonzero chunkLimit, is shortened without an error, so the host has to go by the length it
// receives.
void getMemory(CommandContext& ctx, std::uint32_t chunkLimit) {
    const std::uint32_t address = getU32(&ctx.cdb[2]);
    std::uint32_t length = ctx.requestedLength;
    if (chunkLimit)
        length = std::min(length, chunkLimit);
    const auto& memory = ctx.state.memory;
    // upper_bound() finds the first region that starts after the address, so the one before it is
    // the only candidate. For a region at 0x1000 of 0x100 bytes, address 0x1080 gives offset 0x80
    // and at most 0x80 bytes; 0x1100 is refused.
    auto it = memory.upper_bound(address);
    if (it == memory.begin())
        return ctx.fail(sense::kInvalidField);
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset >= it->second.size())
        return ctx.fail(sense::kInvalidField);
    const std::size_t n = std::min<std::uint64_t>(length, it->second.size() - offset);
    ctx.dataIn.assign(it->second.begin() + offset, it->second.begin() + offset + n);
}

void defineScanMode(CommandContext& ctx) {
    if (ctx.dataOut.size() != kScanModeDataSize)
        return ctx.fail(sense::kInvalidField);
    // The mode page follows a four-byte header.
    const std::uint8_t* page = &ctx.dataOut[4];
    for (int kind = 0; kind < 3; ++kind) {
        if (page[0] == kScanModePageCodes[kind]) {
            std::array<std::uint8_t, 16> copy;
            std::copy(page, page + 16, copy.begin());
            // The page is replaced as a whole, so a flag the host leaves out of a later page is
            // switched off.
            ctx.state.scanModePages[kind] = copy;
            return;
        }
    }
    ctx.fail(sense::kInvalidField);
}

// Both sides arrive in one block, front first. The exact size check is what makes the two
// fixed-size spans below valid.
void setAdjustData(CommandContext& ctx) {
    if (ctx.dataOut.size() != kAdjustDataSize)
        return ctx.fail(sense::kInvalidField);
    for (int side = 0; side < 2; ++side)
        ctx.state.adjust[side] = parseAdjustBlock(std::span<const std::uint8_t, kAdjustBlockSize>(
            &ctx.dataOut[side * kAdjustBlockSize], kAdjustBlockSize));
}

// READ kinds.
void readImage(CommandContext& ctx) {
    auto& stream = ctx.state.imageData;
    // Stored band data comes first, paper second. In a batch a finished page still leads to
    // readPage(), which feeds the next sheet; outside a batch, reads after the page's end fall
    // through and get zero bytes with the full residue.
    if (stream.empty() && (ctx.state.batchActive || (ctx.state.page && !ctx.state.pageEnded)))
        return readPage(ctx);
    const std::size_t n = std::min<std::size_t>(ctx.requestedLength, stream.size());
    ctx.dataIn.assign(stream.begin(), stream.begin() + n);
    // What was delivered is removed, so the next read goes on from there.
    stream.erase(stream.begin(), stream.begin() + n);
    if (n < ctx.requestedLength) {
        // The end of the stream: a short read reported with its residue.
        Sense end;
        end.ili = true;
        end.information = ctx.requestedLength - static_cast<std::uint32_t>(n);
        ctx.fail(end);
    }
}

// Captures which block to return, not its contents, so each READ sees the state as it is at that
// moment.
template <std::size_t N>
Handler readBlock(std::array<std::uint8_t, N> ScannerState::*block) {
    return [block](CommandContext& ctx) { answer(ctx, ctx.state.*block); };
}

// With two busy reads configured, the host gets 0 twice and the real status on the third read.
void readPageEnd(CommandContext& ctx) {
    ScannerState& s = ctx.state;
    if (s.pageEndPending) {
        --s.pageEndPending;
        return ctx.dataIn.assign(1, 0);  // still finishing the page
    }
    ctx.dataIn.assign(1, s.pageEndStatus);
}

void readDocumentStatus(CommandContext& ctx) {
    const ScannerState& s = ctx.state;
    // The two live flags are added to the configured status, so a bit set there stays set whatever
    // the feeder or the condition says.
    std::uint8_t status = s.documentStatus;
    if (!s.feeder.empty())
        status |= 0x08;
    if (s.deviceCondition)
        status |= 0x01;
    ctx.dataIn.assign(1, status);
}

// Keys pressed between two reads arrive merged in byte 0 of an eight-byte answer.
void readPanelKeys(CommandContext& ctx) {
    ctx.dataIn.assign(8, 0);
    ctx.dataIn[0] = ctx.state.panelKeys;
    ctx.state.panelKeys = 0;  // a press is seen once
}

// SEND kinds.
Handler sendBlock(std::array<std::uint8_t, kDeviceBlockSize> ScannerState::*block) {
    return [block](CommandContext& ctx) {
        // A block is accepted only at its full size, so a SEND replaces all of it, including
        // fields that the device filled in itself.
        if (ctx.dataOut.size() != kDeviceBlockSize)
            return ctx.fail(sense::kInvalidField);
        std::copy(ctx.dataOut.begin(), ctx.dataOut.end(), (ctx.state.*block).begin());
    };
}

void sendShading(CommandContext& ctx) {
    if (ctx.dataOut.size() != kShadingDataSize)
        return ctx.fail(sense::kInvalidField);
    ctx.state.shading.assign(ctx.dataOut.begin(), ctx.dataOut.end());
}

}  // namespace

// Runs in the constructor, before another thread can know the object, and so fills the tables
// without the lock.
void VirtualScanner::installStandardHandlers() {
    // Without a length function the transfer length counts as zero, so these commands run as soon
    // as they arrive.
    auto none = [](Handler h) { return CommandSpec{Direction::None, nullptr, std::move(h)}; };

    // Reports a standing condition but does not clear it.
    mHandlers[kOpTestUnitReady] = none([](CommandContext& ctx) {
        if (ctx.state.deviceCondition)
            ctx.fail(*ctx.state.deviceCondition);
    });
    mHandlers[kOpRequestSense] = {Direction::In, byte4(), requestSense};
    mHandlers[kOpInquiry] = {Direction::In, byte4(), inquiry};
    mHandlers[kOpReserveUnit] = none([](CommandContext& ctx) { ctx.state.reserved = true; });
    mHandlers[kOpReleaseUnit] = none([](CommandContext& ctx) { ctx.state.reserved = false; });
    mHandlers[kOpScan] = {Direction::Out, byte4(), scan};
    mHandlers[kOpSetWindow] = {Direction::Out, bytes6to8(), setWindow};
    mHandlers[kOpGetWindow] = {Direction::In, bytes6to8(), getWindow};
    // The kind is looked up when the command runs, so a handler replaced later takes effect at the
    // next READ. An unknown kind is refused like a bad field.
    mHandlers[kOpRead] = {Direction::In, bytes6to8(), [this](CommandContext& ctx) {
                              auto kind = dataKindOf(ctx.cdb);
                              auto h = kind ? mReadHandlers.find(*kind) : mReadHandlers.end();
                              if (h == mReadHandlers.end())
                                  return ctx.fail(sense::kInvalidField);
                              h->second(ctx);
                          }};
    mHandlers[kOpSend] = {Direction::Out, bytes6to8(), [this](CommandContext& ctx) {
                              auto kind = dataKindOf(ctx.cdb);
                              auto h = kind ? mSendHandlers.find(*kind) : mSendHandlers.end();
                              if (h == mSendHandlers.end())
                                  return ctx.fail(sense::kInvalidField);
                              h->second(ctx);
                          }};
    mHandlers[kOpObjectPosition] = none(objectPosition);
    // This length has only 16 bits, at most 65535 bytes. The chunk limit is read through this at
    // each command, so a change applies at once.
    mHandlers[kOpGetMemory] = {Direction::In, [](const Cdb& c) { return std::uint32_t(getU16(&c[7])); },
                               [this](CommandContext& ctx) { getMemory(ctx, mMemoryChunkLimit); }};
    mHandlers[kOpGetScannerStatus] = {Direction::In, byte4(),
                                      [](CommandContext& ctx) { answer(ctx, ctx.state.scannerStatus); }};
    // Also lifts conditions that OBJECT POSITION leaves alone. The page in the paper path is not
    // touched.
    mHandlers[kOpErrorClear] = none([](CommandContext& ctx) {
        ctx.state.deviceCondition.reset();
        ctx.state.latchedSense.reset();
        ++ctx.state.errorClearCount;
    });
    mHandlers[kOpDefineScanMode] = {Direction::Out, byte4(), defineScanMode};
    // The page already in the path can still be read to its end, since readImage() also accepts an
    // unfinished page outside a batch. No further sheet is fed.
    mHandlers[kOpStopBatch] = none([](CommandContext& ctx) {
        ctx.state.batchStopped = true;
        ctx.state.batchActive = false;
    });
    mHandlers[kOpSetAdjustData] = {Direction::Out, bytes6to8(), setAdjustData};

    mReadHandlers[kKindImage] = readImage;
    mReadHandlers[kKindPageLength] = readBlock(&ScannerState::pageLength);
    mReadHandlers[kKindSecondLength] = readBlock(&ScannerState::secondLength);
    mReadHandlers[kKindPageGeometry] = readBlock(&ScannerState::pageGeometry);
    mReadHandlers[kKindPanelKeys] = readPanelKeys;
    mReadHandlers[kKindDocumentStatus] = readDocumentStatus;
    mReadHandlers[kKindDeviceData] = readBlock(&ScannerState::deviceData);
    mReadHandlers[kKindDeviceSettings] = readBlock(&ScannerState::deviceSettings);
    mReadHandlers[kKindPageEnd] = readPageEnd;

    mSendHandlers[kKindDeviceData] = sendBlock(&ScannerState::deviceData);
    mSendHandlers[kKindDeviceSettings] = sendBlock(&ScannerState::deviceSettings);
    mSendHandlers[kKindShading] = sendShading;
}

}  // namespace ztq::vscanner
