/*
 * Checks delivery, removal and threading of notifications on centres local to each test. post()
 * calls the matching observers one after another on the caller's thread and then hands back the
 * notification with whatever they changed in it. Observers may post, add or remove while a
 * delivery is going on, and the recorded call order shows which of these changes take effect at
 * once and which wait for the next post.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/NotificationCenter.h"

using ztq::Notification;
using ztq::NotificationCenter;
using namespace ztq::plist;

TEST(NotificationCenter, DeliversInOrderToMatchingObserversBeforePostReturns) {
    NotificationCenter nc;
    std::vector<std::string> calls;
    int window = 0;
    int other = 0;
    nc.addObserver("XferReadyNotification", nullptr, [&](Notification&) { calls.push_back("first"); });
    nc.addObserver("", nullptr, [&](Notification& n) { calls.push_back("any:" + n.name); });
    nc.addObserver("XferReadyNotification", &window, [&](Notification&) { calls.push_back("window"); });
    nc.addObserver("XferReadyNotification", nullptr, [&](Notification& n) {
        // The data source's answer: "Code" inside the "Result" dictionary.
        (*n.userInfo["Result"].asDictionary())["Code"] = 1;
        calls.push_back("answer");
    });
    // Sent by &other, so the observer tied to &window is passed over, while those registered with
    // a null sender accept any. The returned copy carries the "Code" that the last observer wrote.
    Notification n = nc.post("XferReadyNotification", &other, Dictionary{{"Result", Dictionary{}}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "any:XferReadyNotification", "answer"}));
    EXPECT_EQ(*n.userInfo.find("Result")->asDictionary()->find("Code"), Value(1));
    calls.clear();
    // The sender now matches the window observer, but the name does not, so it stays silent again.
    nc.post("CloseRequestNotification", &window);
    EXPECT_EQ(calls, (std::vector<std::string>{"any:CloseRequestNotification"}));
}

TEST(NotificationCenter, RemovalAndAdditionDuringDeliveryAreSafe) {
    NotificationCenter nc;
    std::vector<std::string> calls;
    // Declared ahead of the registrations because the callbacks read the ids by reference at
    // delivery, when addObserver has already filled them in.
    NotificationCenter::ObserverId self = 0;
    NotificationCenter::ObserverId victim = 0;
    self = nc.addObserver("N", nullptr, [&](Notification&) {
        calls.push_back("self");
        nc.removeObserver(self);
    });
    nc.addObserver("N", nullptr, [&](Notification&) {
        calls.push_back("remover");
        nc.removeObserver(victim);
        nc.addObserver("N", nullptr, [&](Notification&) { calls.push_back("late"); });
    });
    victim = nc.addObserver("N", nullptr, [&](Notification&) { calls.push_back("victim"); });
    nc.post("N");
    // "victim" is removed before its turn and is not called, while "late", added during this
    // delivery, has to wait for the next post.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "remover"}));
    calls.clear();
    nc.post("N");
    // This post registers a second "late", but only the one added during the first post is called.
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "late"}));
}

TEST(NotificationCenter, ObserversMayPostAndRunOnThePostingThread) {
    NotificationCenter nc;
    std::vector<std::string> calls;
    int owner = 0;
    nc.addObserver(
        "Outer", nullptr,
        [&](Notification&) {
            calls.push_back("outer>");
            // The nested post finishes its delivery before it returns, so "inner" lands between
            // the two outer entries.
            nc.post("Inner");
            calls.push_back("<outer");
        },
        &owner);
    nc.addObserver(
        "Inner", nullptr, [&](Notification&) { calls.push_back("inner"); }, &owner);
    nc.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer>", "inner", "<outer"}));

    std::thread::id seen;
    nc.addObserver("Worker", nullptr, [&](Notification&) { seen = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        nc.post("Worker");
    });
    t.join();
    EXPECT_EQ(seen, poster);

    calls.clear();
    // Removes the owner's observer for this one name; its "Outer" observer stays until the call
    // without a name below.
    nc.removeObservers(&owner, "Inner");
    nc.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer>", "<outer"}));
    nc.removeObservers(&owner);
    calls.clear();
    nc.post("Outer");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrationsAreSafe) {
    NotificationCenter nc;
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            nc.post("Busy");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Each observer lives only briefly, so adding and removing keep colliding with deliveries
        // on the other thread.
        auto id = nc.addObserver("Busy", nullptr, [&](Notification&) { ++delivered; });
        nc.removeObserver(id);
    }
    // None of the short-lived observers is sure to have met a post, so this one stays until at
    // least one delivery has been counted.
    auto id = nc.addObserver("Busy", nullptr, [&](Notification&) { ++delivered; });
    while (delivered == 0) {
        std::this_thread::yield();
    }
    stop = true;
    // Joined before the count is read, so no delivery can still be under way and change it between
    // the two readings.
    poster.join();
    nc.removeObserver(id);
    const int before = delivered;
    nc.post("Busy");
    EXPECT_EQ(delivered, before);
}
