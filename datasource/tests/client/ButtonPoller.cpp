// Polls the scanner's button once, as the resident helper does: loads the data source
// by path, calls GetZTButtonStatus with `status` starting at STATUS (default 0) and a
// location of 0xFFFFFFFF, and prints "RESULT STATUS LOCATION" in decimal.
//
//   ztq_ds_button_poller LIBRARY [STATUS]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using ButtonStatusProc = int32_t (*)(int32_t*, uint32_t*);

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s LIBRARY [STATUS]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto poll = reinterpret_cast<ButtonStatusProc>(dlsym(library, "GetZTButtonStatus"));
    if (poll == nullptr) {
        std::fprintf(stderr, "no GetZTButtonStatus: %s\n", dlerror());
        return 1;
    }
    int32_t status = argc == 3 ? static_cast<int32_t>(std::strtol(argv[2], nullptr, 0)) : 0;
    uint32_t location = 0xFFFFFFFFu;
    const int32_t result = poll(&status, &location);
    std::printf("%d %d %u\n", result, status, location);
    return 0;
}
