// The process's alert presenters by name.
#include "foundation/Alert.h"

#include <map>
#include <mutex>

namespace ztq {

namespace {

// Held for the whole of each function below, so a lookup never meets a half-changed table.
std::mutex gPresenterMutex;

// The table is built on first use, so registering from another file's static initializer works
// too.
std::map<std::string, std::shared_ptr<AlertPresenter>, std::less<>>& presenters() {
    static std::map<std::string, std::shared_ptr<AlertPresenter>, std::less<>> table;
    return table;
}

}  // namespace

void registerAlertPresenter(std::string_view name, std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(gPresenterMutex);
    if (presenter == nullptr) {
        const auto found = presenters().find(name);
        if (found != presenters().end()) {
            presenters().erase(found);
        }
    } else {
        presenters()[std::string(name)] = std::move(presenter);
    }
}

std::shared_ptr<AlertPresenter> alertPresenterNamed(std::string_view name) {
    std::lock_guard lock(gPresenterMutex);
    const auto found = presenters().find(name);
    // Returns a shared owner, so the presenter stays alive for the caller even if its name is
    // removed or replaced meanwhile.
    return found == presenters().end() ? nullptr : found->second;
}

}  // namespace ztq
