// A manager entry for the application's TWAIN wrapper that records every call, answers
// scripted results, and lets a test fill the data of a reply; and on top of it a source's
// capability store that keeps what is set and answers what is asked.
//
//   RecordingManager rec;                       // one at a time (the entry is a plain function)
//   VU_TWAINHandler twain(..., rec.manager());
//   rec.queue(DAT_CAPABILITY, MSG_SET, TWRC_FAILURE);   // the next such call fails
//   rec.calls                                   // what the wrapper sent, in order
//
//   CapabilityStore store(rec);                 // answers DAT_CAPABILITY SET and GET*
//   store.sets()                                // every SET as (id, type, value bytes)
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VU_TWAINHandler.h"
#include "twain/TWAIN.h"

namespace qmk::test {

struct ManagerCall {
    bool hasDest = false;
    TW_UINT32 destId = 0;
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_MEMREF data = nullptr;
    TW_IDENTITY origin{};
    TW_IDENTITY dataIdentity{};  // DAT_IDENTITY data as sent
    TW_CALLBACK callback{};
    TW_USERINTERFACE ui{};
    TW_CAPABILITY cap{};
    std::vector<unsigned char> container;  // the SET container's block as sent
};

class RecordingManager {
public:
    RecordingManager();
    ~RecordingManager();
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    VU_TWAINManager manager() const;
    // The next call of (dat, msg) answers rc; queued results come before `answer`.
    void queue(TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc);

    std::vector<ManagerCall> calls;
    // Called after a successful call (queued or default result) to fill its data.
    std::function<void(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)> reply;
    // When set, gives the result of every call without a queued one (and `reply` is not
    // called for it).
    std::function<TW_UINT16(const ManagerCall& call, TW_MEMREF data)> answer;
    bool failAllocation = false;
    std::vector<TW_UINT32> allocations;
    int frees = 0;

private:
    static TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF data);
    static TW_HANDLE allocate(TW_UINT32 size);
    static void release(TW_HANDLE handle);

    static RecordingManager* sCurrent;
    std::map<std::pair<TW_UINT16, TW_UINT16>, std::deque<TW_UINT16>> mResults;
};

// One capability value: its item type and its bytes (4 for a word, the whole field for
// the string types).
struct CapValue {
    TW_UINT16 type = 0;
    std::vector<unsigned char> bytes;

    TW_UINT32 word() const;
    bool operator==(const CapValue&) const = default;
};

struct CapSet {
    TW_UINT16 cap = 0;
    CapValue value;
    bool operator==(const CapSet&) const = default;
};

// A source's capabilities behind the recording manager: MSG_SET stores the value,
// MSG_GET / MSG_GETCURRENT answer it in a one-value block (TWRC_FAILURE for one never
// set). Like the model's source, while the side selector 0x8034 holds -1 every other
// identifier addresses its back twin (identifier | 0x8800), so front and back values are
// kept apart. Failures can be planted per identifier and message.
class CapabilityStore {
public:
    static constexpr TW_UINT16 kSideSelect = 0x8034;

    explicit CapabilityStore(RecordingManager& manager);

    void put(TW_UINT16 cap, CapValue value) { mValues[cap] = std::move(value); }
    void putWord(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 word);
    // The stored value under an identifier as the store keys it (back twins included).
    const CapValue* value(TW_UINT16 cap) const;
    // Every call of `msg` for `cap` (the identifier as sent) answers rc.
    void fail(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 rc) { mFailures[{cap, msg}] = rc; }

    // Every MSG_SET received, in order, as sent (identifiers unmapped).
    const std::vector<CapSet>& sets() const { return mSets; }
    // The identifiers of every MSG_GETCURRENT received, in order, with the side then in force.
    const std::vector<std::pair<TW_UINT16, TW_INT32>>& gets() const { return mGets; }
    void clearLog() {
        mSets.clear();
        mGets.clear();
    }

private:
    TW_UINT16 answer(const ManagerCall& call, TW_MEMREF data);
    TW_UINT16 keyOf(TW_UINT16 cap) const;

    std::map<TW_UINT16, CapValue> mValues;
    std::map<std::pair<TW_UINT16, TW_UINT16>, TW_UINT16> mFailures;
    std::vector<CapSet> mSets;
    std::vector<std::pair<TW_UINT16, TW_INT32>> mGets;
    TW_INT32 mSide = 0;
};

// "0x8034 2 0xffffffff" for a word; "0x1109 9 34:4e6f6e65" for a string field (its length,
// then its bytes in hex without the trailing zero bytes).
std::string describe(const CapSet& set);

}  // namespace qmk::test
