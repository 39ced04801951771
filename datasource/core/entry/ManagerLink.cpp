// The manager's entry for callbacks.
#include "entry/ManagerLink.h"

#include <dlfcn.h>

namespace ztq::ds {
namespace {

DSMENTRYPROC sManagerEntry = nullptr;

}  // namespace

void SetManagerEntry(DSMENTRYPROC entry) {
    sManagerEntry = entry;
}

DSMENTRYPROC ManagerEntry() {
    return sManagerEntry;
}

DSMENTRYPROC ExportedDSMEntry() {
    return reinterpret_cast<DSMENTRYPROC>(::dlsym(RTLD_DEFAULT, "DSM_Entry"));
}

}  // namespace ztq::ds
