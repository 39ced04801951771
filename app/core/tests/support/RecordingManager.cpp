/*
 * Plays the TWAIN manager for the wrapper under test. The wrapper gets plain function pointers,
 * which reach the live recorder through one static pointer, so a recorder must exist whenever they
 * are called. Each call is copied into the log first; its result then comes from the queue for
 * that message, else from answer, else it is success with reply filling the data. CapabilityStore
 * plugs into answer and behaves as a source that remembers its capability values, with separate
 * ones for front and back.
 */
#include "RecordingManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "twain/DataSourceManager.h"

namespace qmk::test {

RecordingManager* RecordingManager::sCurrent = nullptr;

RecordingManager::RecordingManager() {
    sCurrent = this;
}

RecordingManager::~RecordingManager() {
    sCurrent = nullptr;
}

VU_TWAINManager RecordingManager::manager() const {
    // Only allocation and release are wrapped for counting; lock, unlock and size go straight to
    // the library.
    return VU_TWAINManager{entry, allocate, release, DSM_MemLock, DSM_MemUnlock, DSM_MemSize};
}

void RecordingManager::queue(TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc) {
    // Results for one pair are used in order: after queuing a failure and then a success, the
    // first call fails, the second succeeds and the third falls through to answer or the default.
    mResults[{dat, msg}].push_back(rc);
}

TW_UINT16 RecordingManager::entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF data) {
    RecordingManager& r = *sCurrent;
    ManagerCall c;
    c.hasDest = dest != nullptr;
    c.destId = dest != nullptr ? dest->Id : 0;
    c.dg = dg;
    c.dat = dat;
    c.msg = msg;
    c.data = data;
    c.origin = *origin;
    // The structures are copied by value before anything fills a reply, so the log shows what was
    // sent even after the caller reuses or frees its data.
    if (dat == DAT_IDENTITY && data != nullptr) {
        c.dataIdentity = *static_cast<TW_IDENTITY*>(data);
    }
    if (dat == DAT_CALLBACK && data != nullptr) {
        c.callback = *static_cast<TW_CALLBACK*>(data);
    }
    if (dat == DAT_USERINTERFACE && data != nullptr) {
        c.ui = *static_cast<TW_USERINTERFACE*>(data);
    }
    if (dat == DAT_CAPABILITY && data != nullptr) {
        c.cap = *static_cast<TW_CAPABILITY*>(data);
        // Only a SET carries a container in; for a GET the handle is for the source to fill in.
        // The bytes are copied because the sender may free the block after the call.
        if (msg == MSG_SET && c.cap.hContainer != nullptr) {
            auto* block = static_cast<unsigned char*>(c.cap.hContainer);
            c.container.assign(block, block + DSM_MemSize(c.cap.hContainer));
        }
    }
    r.calls.push_back(c);
    auto queued = r.mResults.find({dat, msg});
    if (queued != r.mResults.end() && !queued->second.empty()) {
        const TW_UINT16 rc = queued->second.front();
        queued->second.pop_front();
        // A queued failure leaves the data untouched. A queued success bypasses answer, so with a
        // CapabilityStore attached a queued GET yields no container unless reply supplies one.
        if (rc == TWRC_SUCCESS && r.reply) {
            r.reply(dat, msg, data);
        }
        return rc;
    }
    if (r.answer) {
        return r.answer(r.calls.back(), data);
    }
    if (r.reply) {
        r.reply(dat, msg, data);
    }
    return TWRC_SUCCESS;
}

TW_HANDLE RecordingManager::allocate(TW_UINT32 size) {
    // The size is logged even when the allocation is made to fail, so attempts can be counted too.
    sCurrent->allocations.push_back(size);
    return sCurrent->failAllocation ? nullptr : DSM_MemAllocate(size);
}

void RecordingManager::release(TW_HANDLE handle) {
    // Releasing null is not counted, so frees can be compared with successful allocations.
    if (handle != nullptr) {
        ++sCurrent->frees;
    }
    DSM_MemFree(handle);
}

TW_UINT32 CapValue::word() const {
    TW_UINT32 w = 0;
    // Copies at most four bytes over a zeroed word: a shorter value leaves the rest zero, and a
    // longer one gives its first four.
    std::memcpy(&w, bytes.data(), std::min(bytes.size(), sizeof w));
    return w;
}

CapabilityStore::CapabilityStore(RecordingManager& manager) {
    // The lambda holds this store's address, so the store must outlive the manager's use of it and
    // stay in place. Any earlier answer is replaced.
    manager.answer = [this](const ManagerCall& call, TW_MEMREF data) { return answer(call, data); };
}

void CapabilityStore::putWord(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 word) {
    CapValue v{type, std::vector<unsigned char>(sizeof word)};
    std::memcpy(v.bytes.data(), &word, sizeof word);
    mValues[cap] = std::move(v);
}

const CapValue* CapabilityStore::value(TW_UINT16 cap) const {
    auto it = mValues.find(cap);
    return it != mValues.end() ? &it->second : nullptr;
}

TW_UINT16 CapabilityStore::keyOf(TW_UINT16 cap) const {
    // The selector is exempt, or setting it back from -1 would land on a twin key. With side -1,
    // 0x1109 becomes 0x9909; with any other side it stays 0x1109.
    return mSide == -1 && cap != kSideSelect ? static_cast<TW_UINT16>(cap | 0x8800) : cap;
}

TW_UINT16 CapabilityStore::answer(const ManagerCall& call, TW_MEMREF data) {
    if (call.dat != DAT_CAPABILITY) {
        return TWRC_SUCCESS;
    }
    const TW_UINT16 cap = call.cap.Cap;
    if (call.msg == MSG_SET) {
        CapValue v;
        // The type is read from the first two bytes and the value from byte 4 on. A shorter block
        // is logged as type 0 with no bytes.
        if (call.container.size() >= 8) {
            std::memcpy(&v.type, call.container.data(), sizeof v.type);
            v.bytes.assign(call.container.begin() + 4, call.container.end());
        }
        // Logged before the failure check, so refused sets appear in sets() but change neither the
        // stored value nor the side.
        mSets.push_back({cap, v});
        if (auto f = mFailures.find({cap, MSG_SET}); f != mFailures.end()) {
            return f->second;
        }
        if (cap == kSideSelect) {
            mSide = static_cast<TW_INT32>(v.word());
        }
        mValues[keyOf(cap)] = std::move(v);
        return TWRC_SUCCESS;
    }
    if (call.msg == MSG_GET || call.msg == MSG_GETCURRENT) {
        // Both kinds of get are logged, with the side in force, even if they then fail.
        mGets.emplace_back(cap, mSide);
        if (auto f = mFailures.find({cap, call.msg}); f != mFailures.end()) {
            return f->second;
        }
        const CapValue* v = value(keyOf(cap));
        if (v == nullptr) {
            return TWRC_FAILURE;
        }
        auto* capability = static_cast<TW_CAPABILITY*>(data);
        // Leaves room for at least a four-byte item after the four-byte head: a 2-byte value takes
        // 8 bytes, a 34-byte string 38.
        const std::size_t blockBytes = 4 + std::max<std::size_t>(v->bytes.size(), 4);
        capability->ConType = TWON_ONEVALUE;
        // Allocated directly from the library, so it is not in allocations and failAllocation does
        // not affect it. The block passes to the caller to free.
        capability->hContainer = DSM_MemAllocate(static_cast<TW_UINT32>(blockBytes));
        auto* block = static_cast<unsigned char*>(capability->hContainer);
        std::memcpy(block, &v->type, sizeof v->type);
        std::memcpy(block + 4, v->bytes.data(), v->bytes.size());
        return TWRC_SUCCESS;
    }
    return TWRC_SUCCESS;
}

std::string describe(const CapSet& set) {
    char head[32];
    std::snprintf(head, sizeof head, "0x%04x %u ", set.cap, set.value.type);
    std::string out = head;
    const auto& bytes = set.value.bytes;
    if (set.value.type == TWTY_STR32 || set.value.type == TWTY_STR64 || set.value.type == TWTY_STR255) {
        std::size_t end = bytes.size();
        // Trims only trailing zeros; the printed length is still the full field, so an all-zero
        // 34-byte field gives "34:".
        while (end > 0 && bytes[end - 1] == 0) {
            --end;
        }
        out += std::to_string(bytes.size()) + ":";
        for (std::size_t i = 0; i < end; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            out += hex;
        }
        return out;
    }
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x", set.value.word());
    return out + word;
}

}  // namespace qmk::test
