// Map of this file:
//   schema, backend check       which items are ours; refusing libsecret's file backend
//   CallLimit                   the cancellable and watchdog that bound every call
//   statusOf                    libsecret and D-Bus errors to a SecretStatus
//   store / lookup / remove     the three calls
#include "LibsecretStore.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

namespace ztq::secrets {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        LibsecretStore::kSchemaName,
        // Matched by the two attributes alone: a locked GNOME Keyring cannot match the
        // schema name, and a locked item must be found to tell it from a missing one.
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

// libsecret's password calls go to a file of its own instead of the Secret Service
// inside Flatpak or when SECRET_BACKEND says so.
bool fileBackendChosen() {
    const char* backend = std::getenv("SECRET_BACKEND");
    if (backend != nullptr && *backend != '\0') {
        return std::string_view(backend) != "service";
    }
    return ::access("/.flatpak-info", F_OK) == 0;
}

// libsecret's synchronous calls wait for a prompt without limit; a watchdog thread
// cancels the call when the limit passes.
class CallLimit {
public:
    explicit CallLimit(std::chrono::milliseconds limit) : m_cancellable(g_cancellable_new()) {
        m_watchdog = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
                m_expired = true;
                g_cancellable_cancel(m_cancellable);
            }
        });
    }
    ~CallLimit() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    CallLimit(const CallLimit&) = delete;
    CallLimit& operator=(const CallLimit&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool expired() const { return m_expired; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_expired = false;
    std::thread m_watchdog;
};

// No bus, no one on it to answer, or no answer: the store cannot be reached.
bool unreachable(const GError* error) {
    if (error->domain == G_IO_ERROR) {
        // A D-Bus error name GIO does not know came from the service: it answered.
        return error->code != G_IO_ERROR_DBUS_ERROR;
    }
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_IO_ERROR:
        case G_DBUS_ERROR_BAD_ADDRESS:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_NETWORK:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// Takes ownership of the error. An error the Secret Service itself answered (a locked
// collection, a failed or dismissed prompt, a default collection it could not create
// because its prompt failed) is a refusal.
SecretStatus statusOf(GError* error, const CallLimit& limit) {
    SecretStatus status = SecretStatus::Refused;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Ours when the limit passed; else the service dismissed its prompt.
        status = limit.expired() ? SecretStatus::Unavailable : SecretStatus::Refused;
    } else if (unreachable(error)) {
        status = SecretStatus::Unavailable;
    }
    g_error_free(error);
    return status;
}

// After a call that found no value: Refused when an item under the names is there but
// locked (libsecret then answers as if there were none), NotFound when there is none.
// The search does not unlock, so it never prompts.
SecretStatus itemRemains(const std::string& service, const std::string& account, const CallLimit& limit) {
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(schema(), SECRET_SEARCH_NONE, limit.cancellable(), &error, "service",
                                    service.c_str(), "account", account.c_str(), nullptr);
    bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (error != nullptr) {
        return statusOf(error, limit);
    }
    return found ? SecretStatus::Refused : SecretStatus::NotFound;
}

}  // namespace

LibsecretStore::LibsecretStore(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

std::string LibsecretStore::itemLabel(const std::string& service, const std::string& account) {
    return service + ": " + account;
}

SecretStatus LibsecretStore::store(const std::string& service, const std::string& account,
                                   const std::string& value) {
    if (fileBackendChosen()) {
        return SecretStatus::Unavailable;
    }
    CallLimit limit(m_timeLimit);
    // The value keeps every byte, NULs included; libsecret wipes its copy when freed.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, itemLabel(service, account).c_str(), secret, limit.cancellable(),
        &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(secret);
    if (error != nullptr) {
        return statusOf(error, limit);
    }
    return stored ? SecretStatus::Ok : SecretStatus::Refused;
}

SecretLookup LibsecretStore::lookup(const std::string& service, const std::string& account) {
    if (fileBackendChosen()) {
        return {SecretStatus::Unavailable, std::nullopt};
    }
    CallLimit limit(m_timeLimit);
    GError* error = nullptr;
    SecretValue* secret =
        secret_password_lookup_binary_sync(schema(), limit.cancellable(), &error, "service", service.c_str(),
                                           "account", account.c_str(), nullptr);
    if (error != nullptr) {
        return {statusOf(error, limit), std::nullopt};
    }
    if (secret == nullptr) {
        // No value: either no item, or one that stays locked.
        return {itemRemains(service, account, limit), std::nullopt};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    SecretLookup result{SecretStatus::Ok, std::string(bytes, length)};
    secret_value_unref(secret);
    return result;
}

SecretStatus LibsecretStore::remove(const std::string& service, const std::string& account) {
    if (fileBackendChosen()) {
        return SecretStatus::Unavailable;
    }
    CallLimit limit(m_timeLimit);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), limit.cancellable(), &error, "service",
                                                  service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) {
        return statusOf(error, limit);
    }
    if (removed) {
        return SecretStatus::Ok;
    }
    // Nothing removed: either there was nothing, or the item stays locked.
    SecretStatus remains = itemRemains(service, account, limit);
    return remains == SecretStatus::NotFound ? SecretStatus::Ok : remains;
}

}  // namespace ztq::secrets
