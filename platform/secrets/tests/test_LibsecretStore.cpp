// Tests of the Secret Service store. run-with-keyring.sh runs each group in the session
// it needs (see there); the groups are told apart by their names' first word.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibsecretStore.h"
#include "PrivateHome.h"
#include "SecretStoreContract.h"
#include "TempDir.h"

// posix_spawnp gets this below, so a child tool inherits the test's environment, the session bus
// address included.
extern char** environ;

namespace ztq::secrets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Short enough that a call left waiting fails the test in good time, long enough for a
// loaded CI machine.
constexpr std::chrono::milliseconds kTestTimeLimit = 20s;

// The initialiser runs during static initialisation, which puts the factory in place before main
// reaches RUN_ALL_TESTS. The bool exists just to give that call somewhere to run.
const bool kFactorySet = [] {
    test::SecretStoreContract::setFactory([] { return std::make_unique<LibsecretStore>(kTestTimeLimit); });
    return true;
}();

using test::SecretStoreContract;
INSTANTIATE_TEST_SUITE_P(Unlocked, SecretStoreContract, test::contractCases(), test::contractCaseName);

// A value no file holds by chance.
std::string uniqueValue() {
    // The 17-character prefix plus 32 hex digits gives 49 characters, 128 bits of them random.
    // Plain ASCII without escapes lets a byte search find the value wherever it was written
    // unencrypted.
    std::random_device rd;
    std::string v = "ztq-secret-value-";
    for (int i = 0; i < 32; ++i) {
        v += "0123456789abcdef"[rd() % 16];
    }
    return v;
}

// The keyring daemon's folder, from the test wrapper.
fs::path keyringDir() {
    // An unset variable gives an empty path, which a test can check to tell that it was started
    // without the wrapper.
    const char* dir = std::getenv("ZTQ_KEYRING_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// Takes a snapshot of path to content, so two calls can be compared with ==. A folder that is
// missing or unreadable sets ec and gives an empty map instead of throwing.
std::map<fs::path, std::string> keyringFiles() {
    std::map<fs::path, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(keyringDir(), ec)) {
        if (entry.is_regular_file()) {
            files[entry.path()] = ztq::test::readFile(entry.path());
        }
    }
    return files;
}

// Runs a program with an argument vector, `input` on its standard input, and gives its
// standard output.
std::string runAndRead(const std::vector<std::string>& args, const std::string& input = {}) {
    // fds carries the child's output to the test, and in carries the test's input to the child.
    // Index 0 is the read end, index 1 the write end.
    int fds[2];
    int in[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    if (::pipe(in) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    // The actions run in the child in the order added. It must give up in[1]: a child holding the
    // write end of its own input would never see that input end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // The pointers refer to the strings in args, which outlive the spawn. The closing null marks
    // the end of the vector.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up in PATH and no shell is involved, so arguments need no quoting. The
    // parent's copies of the child's ends are closed next; an open fds[1] here would keep the read
    // loop from ever seeing the end.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ::close(in[0]);
    // Small inputs only: the pipe holds them whole.
    if (rc == 0 && !input.empty()) {
        [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    std::string out;
    char buf[4096];
    // Reads until the child closes its output, and does so before waitpid: a child with more
    // output than the pipe holds would block while the parent waited for it to exit.
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (rc == 0) {
        // Reaps the child. Its exit status is not looked at, so callers judge a run by its output
        // alone.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return out;
}

TEST(UnlockedKeyring, KeyringFileNeverHoldsTheValue) {
    ASSERT_FALSE(keyringDir().empty()) << "run through run-with-keyring.sh";
    // Taken before the store, so the comparison below proves that the daemon really wrote to this
    // folder. Without that proof, not finding the value would mean nothing.
    auto before = keyringFiles();
    LibsecretStore store(kTestTimeLimit);
    const std::string value = uniqueValue();
    ASSERT_EQ(store.store("ztq-test-file", "acct", value), SecretStatus::Ok);

    auto after = keyringFiles();
    ASSERT_FALSE(after.empty());
    EXPECT_NE(before, after) << "the keyring was not written";
    for (const auto& [path, bytes] : after) {
        EXPECT_EQ(bytes.find(value), std::string::npos) << path;
    }
    // Leaves the keyring without this item for the tests that share the session.
    EXPECT_EQ(store.remove("ztq-test-file", "acct"), SecretStatus::Ok);
}

TEST(UnlockedKeyring, ItemIsLabelledByItsAccountAndSeenByDesktopTools) {
    LibsecretStore store(kTestTimeLimit);
    const std::string value = uniqueValue();
    ASSERT_EQ(store.store("com.halvorSystems.SendriftEvernote", "G1.token", value), SecretStatus::Ok);

    // Asks an independent program for the item by the two attributes, so the test does not rely on
    // the store's own lookup.
    std::string listing = runAndRead({"secret-tool", "search", "--all", "service",
                                      "com.halvorSystems.SendriftEvernote", "account", "G1.token"});
    // The label is the service, a colon and a space, then the account. The newline in the pattern
    // rules out anything following it.
    EXPECT_NE(listing.find("label = com.halvorSystems.SendriftEvernote: G1.token\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("schema = com.halvorSystems.Quillmark.Secret\n"), std::string::npos) << listing;
    // The value shows only as the secret, never in the label or an attribute.
    auto at = listing.find(value);
    ASSERT_NE(at, std::string::npos);
    // "secret = " is 9 characters long, so its last occurrence before the value must start at
    // exactly at - 9.
    EXPECT_EQ(listing.rfind("secret = ", at), at - 9);
    // Searching on from at + 1 finds a second copy, as a label or attribute holding the value
    // would produce.
    EXPECT_EQ(listing.find(value, at + 1), std::string::npos);

    EXPECT_EQ(store.remove("com.halvorSystems.SendriftEvernote", "G1.token"), SecretStatus::Ok);
}

TEST(UnlockedKeyring, LibsecretsOwnFileIsNeverUsed) {
    LibsecretStore store(kTestTimeLimit);
    ::setenv("SECRET_BACKEND", "file", 1);
    // With SECRET_BACKEND set to "file", libsecret would use its own file instead of the Secret
    // Service. Each of the three operations has to turn that down by itself.
    EXPECT_EQ(store.store("ztq-test-backend", "a", "v"), SecretStatus::Unavailable);
    EXPECT_EQ(store.lookup("ztq-test-backend", "a").status, SecretStatus::Unavailable);
    EXPECT_EQ(store.remove("ztq-test-backend", "a"), SecretStatus::Unavailable);
    ::unsetenv("SECRET_BACKEND");

    // The same store object works again once the variable is gone, and NotFound shows that the
    // earlier store left nothing in the service.
    EXPECT_EQ(store.lookup("ztq-test-backend", "a").status, SecretStatus::NotFound);
    EXPECT_FALSE(fs::exists(ztq::test::PrivateHome::root() / "data" / "keyrings"));
}

// Phase one of the locked run: an item in the keyring while it is unlocked.
TEST(Seed, ItemForTheLockedRun) {
    LibsecretStore store(kTestTimeLimit);
    // The item is left behind on purpose: LockedKeyring looks up and tries to remove this same
    // service and account.
    ASSERT_EQ(store.store("ztq-test-locked", "seeded", "v"), SecretStatus::Ok);
}

// Phase two: the same keyring in a session that never unlocked it. Its unlock prompt
// cannot show without a display, so every call is refused, and refused without waiting
// for the time limit.
TEST(LockedKeyring, CallsAreRefusedAtOnce) {
    LibsecretStore store(kTestTimeLimit);
    // One clock covers all three calls. If a single one waited out the 20 s limit, the check at
    // the end would fail. steady_clock is not moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    SecretLookup found = store.lookup("ztq-test-locked", "seeded");
    // Statuses are compared through statusName, so a failure prints names.
    EXPECT_EQ(statusName(found.status), statusName(SecretStatus::Refused));
    EXPECT_FALSE(found.value.has_value());
    EXPECT_EQ(statusName(store.store("ztq-test-locked", "new", "w")), statusName(SecretStatus::Refused));
    EXPECT_EQ(statusName(store.remove("ztq-test-locked", "seeded")), statusName(SecretStatus::Refused));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTestTimeLimit);
}

// A keyring daemon for a user who has no keyring yet, in a session that cannot show the
// prompt that would create one: storing is refused, and nothing is there to find.
TEST(NoKeyring, StoreIsRefusedAndNothingIsFound) {
    LibsecretStore store(kTestTimeLimit);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statusName(store.store("ztq-test", "a", "v")), statusName(SecretStatus::Refused));
    EXPECT_EQ(statusName(store.lookup("ztq-test", "a").status), statusName(SecretStatus::NotFound));
    // Removing an item that does not exist counts as success, even here where there is no keyring.
    EXPECT_EQ(statusName(store.remove("ztq-test", "a")), statusName(SecretStatus::Ok));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTestTimeLimit);
    // None of the calls, the refused store included, may have created a keyring file.
    EXPECT_TRUE(keyringFiles().empty());
}

// Shared by the two groups below, which differ in the session they run in and not in what they
// expect. The three calls together must stay under one time limit.
void expectUnavailableAtOnce() {
    LibsecretStore store(kTestTimeLimit);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statusName(store.store("ztq-test", "a", "v")), statusName(SecretStatus::Unavailable));
    EXPECT_EQ(statusName(store.lookup("ztq-test", "a").status), statusName(SecretStatus::Unavailable));
    EXPECT_EQ(statusName(store.remove("ztq-test", "a")), statusName(SecretStatus::Unavailable));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTestTimeLimit);
}

TEST(NoBus, CallsAreUnavailableAtOnce) {
    expectUnavailableAtOnce();
}

TEST(NoService, CallsAreUnavailableAtOnce) {
    expectUnavailableAtOnce();
}

// Takes the Secret Service's name on the session bus and never answers a call: its
// object's calls wait for a main context that nobody runs.
class SilentService {
public:
    // Opens a connection of its own instead of the process-wide shared one, so the name's owner is
    // separate from any client in this process. An early return leaves the remaining members null,
    // which the destructor allows for.
    SilentService() {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (m_connection == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        // Declares the interface so that GDBus accepts these calls and hands them to the object
        // instead of answering with an error by itself.
        m_node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Secret.Service'>"
            "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
            "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
            "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
            "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
            "<property name='Collections' type='ao' access='read'/>"
            "</interface></node>",
            nullptr);
        // The handler returns without replying, so even a call that was dispatched would stay
        // unanswered.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation*, gpointer) {},
            nullptr,
            nullptr,
            {}};
        m_context = g_main_context_new();
        // GDBus delivers an object's calls in the context that is the thread's default at
        // registration. The push and pop surround just that step, so later code in this thread
        // gets its usual context back.
        g_main_context_push_thread_default(m_context);
        m_registration =
            g_dbus_connection_register_object(m_connection, "/org/freedesktop/secrets", m_node->interfaces[0],
                                              &vtable, nullptr, nullptr, nullptr);
        g_main_context_pop_thread_default(m_context);
        // The name is requested after the object is registered. A client that found the name
        // without the object would get an error at once instead of silence.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        EXPECT_EQ(answer, 1u) << "the name was not ours";
    }
    // Each release is guarded because the constructor can stop early. Closing the connection also
    // gives the bus name back, so a later test finds the service absent again.
    ~SilentService() {
        if (m_connection != nullptr) {
            g_dbus_connection_unregister_object(m_connection, m_registration);
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        if (m_node != nullptr) {
            g_dbus_node_info_unref(m_node);
        }
        if (m_context != nullptr) {
            g_main_context_unref(m_context);
        }
    }
    // The members are raw owning pointers; a copy would release them twice.
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

private:
    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    GMainContext* m_context = nullptr;
    guint m_registration = 0;
};

TEST(NoService, SilentServiceEndsAtTheTimeLimit) {
    // Declared before the store, so the name is taken before the first call and held until the
    // store is gone.
    SilentService silent;
    // Well below kTestTimeLimit, so the bounds below tell this limit from the 20 s one: a call
    // must take at least 1 s and less than 20 s.
    constexpr auto limit = 1s;
    LibsecretStore store(limit);
    // Calls 0, 1 and 2 are store, lookup and remove on one store object, so each later call also
    // shows that a timed-out call before it does not shorten or lengthen the wait.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        auto start = std::chrono::steady_clock::now();
        SecretStatus status = call == 0   ? store.store("ztq-test", "a", "v")
                              : call == 1 ? store.lookup("ztq-test", "a").status
                                          : store.remove("ztq-test", "a");
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(statusName(status), statusName(SecretStatus::Unavailable));
        EXPECT_GE(took, limit);
        EXPECT_LT(took, kTestTimeLimit);
    }
}

}  // namespace
}  // namespace ztq::secrets
