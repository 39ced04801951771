// Re-layering of the modal panels over a fake window model.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "VuSendriftModalPanelManager.h"

using namespace ztq::frame;

namespace {

// Writes each call into log so that a test can compare the exact order: "A=4" sets a level, "A>B"
// attaches A above B and "A/B" detaches A from B.
class FakeWindows : public PanelWindowModel {
public:
    std::vector<PanelWindow> order;
    std::map<PanelWindow, std::string> names;
    std::map<PanelWindow, bool> hidden;
    std::vector<std::string> log;

    PanelWindow add(const std::string& name) {
        // The character only provides a unique address to serve as the window handle. The fake
        // owns it, so handles are valid as long as the fake is.
        auto* w = new char(0);
        owned.emplace_back(w);
        order.push_back(w);
        names[w] = name;
        return w;
    }
    std::vector<PanelWindow> orderedWindows() const override { return order; }
    // Only the presence of the key counts: an entry set to false would hide the window too.
    bool isVisible(PanelWindow w) const override { return !hidden.count(w); }
    void setLevel(PanelWindow w, int level) override { log.push_back(name(w) + "=" + std::to_string(level)); }
    void attachAbove(PanelWindow c, PanelWindow p) override { log.push_back(name(c) + ">" + name(p)); }
    void detach(PanelWindow c, PanelWindow p) override { log.push_back(name(c) + "/" + name(p)); }

private:
    std::string name(PanelWindow w) const {
        // "-" stands for no window and "?" for a handle this fake did not make.
        auto it = names.find(w);
        return w == nullptr ? "-" : it == names.end() ? "?" : it->second;
    }
    std::vector<std::unique_ptr<char>> owned;
};

TEST(PanelLayering, ActiveLevelsTheChainUpward) {
    FakeWindows windows;
    PanelWindow main = windows.add("M");
    PanelWindow c = windows.add("C");
    PanelWindow b = windows.add("B");
    PanelWindow a = windows.add("A");
    PanelLayering layering;
    // Because main is not registered, A is the root of the chain. The levels rise from there, A=4,
    // B=5 and C=6, and each window is detached from its parent before its level is set.
    layering.registerWindow(a, main);  // main itself is not registered
    layering.registerWindow(b, a);
    layering.registerWindow(c, b);

    layering.reorderPanels(kActivePanelLevel, windows);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"A/M", "A=4", "B/A", "B=5", "C/B", "C=6"}));
}

TEST(PanelLayering, InactiveAttachesThenDetachesAll) {
    FakeWindows windows;
    PanelWindow c = windows.add("C");
    PanelWindow b = windows.add("B");
    PanelWindow a = windows.add("A");
    PanelWindow hiddenPanel = windows.add("H");
    windows.hidden[hiddenPanel] = true;
    PanelLayering layering;
    // A root with a null parent is still detached at the end, which the log shows as "A/-".
    layering.registerWindow(a, nullptr);
    layering.registerWindow(b, a);
    layering.registerWindow(c, b);
    // The hidden panel is registered below C yet leaves no trace in the log, neither a level nor a
    // detach.
    layering.registerWindow(hiddenPanel, c);

    layering.reorderPanels(kNormalWindowLevel, windows);
    // Levels and attachments go from the root upward, then the detaching runs the other way, from
    // C down to A.
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"A=0", "B=0", "B>A", "C=0", "C>B", "C/B", "B/A", "A/-"}));
}

TEST(PanelLayering, BrokenAndCircularChainsEnd) {
    FakeWindows windows;
    PanelWindow a = windows.add("A");
    PanelWindow b = windows.add("B");
    PanelWindow c = windows.add("C");
    PanelLayering layering;
    // A and B are each other's parents; C's parent is not in the list.
    layering.registerWindow(a, b);
    layering.registerWindow(b, a);
    // X is added to the window list but not registered, which makes C a root. A and B wait for
    // each other and are not reached from C.
    layering.registerWindow(c, windows.add("X"));
    layering.reorderPanels(kActivePanelLevel, windows);
    // C is the root and nothing hangs below it.
    EXPECT_EQ(windows.log, (std::vector<std::string>{"C/X", "C=4"}));

    PanelLayering loop;
    loop.registerWindow(a, b);
    loop.registerWindow(b, a);
    windows.log.clear();
    loop.reorderPanels(kActivePanelLevel, windows);
    // Every window has a registered parent: the last one is the root.
    EXPECT_EQ(windows.log, (std::vector<std::string>{"B/A", "B=4", "A/B", "A=5"}));
}

TEST(PanelLayering, Registry) {
    FakeWindows windows;
    PanelWindow a = windows.add("A");
    PanelWindow p = windows.add("P");
    PanelLayering layering;
    layering.registerWindow(a, p);
    EXPECT_TRUE(layering.isRegisteredWindow(a));
    EXPECT_EQ(layering.parentWindowForWindow(a), p);
    // Registering a window again replaces its parent and makes no second entry: one unregister
    // below removes it entirely.
    layering.registerWindow(a, nullptr);
    EXPECT_EQ(layering.parentWindowForWindow(a), nullptr);
    // Null is the answer both for a registered window without a parent and for an unregistered
    // one; isRegisteredWindow() tells them apart.
    EXPECT_EQ(layering.parentWindowForWindow(p), nullptr);
    layering.unregisterWindow(a);
    EXPECT_FALSE(layering.isRegisteredWindow(a));
    // With nothing registered, the windows in the list are left alone.
    layering.reorderPanels(kActivePanelLevel, windows);
    EXPECT_TRUE(windows.log.empty());
}

}  // namespace
