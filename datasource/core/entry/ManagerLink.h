// The way back to the client: the entry of the manager that loaded the data source.
//
//   SetManagerEntry    the entry a TWAIN 2 manager handed over with DAT_ENTRYPOINT
//   ManagerEntry       that entry, or null when none was given
//   ExportedDSMEntry   our manager's exported DSM_Entry when it is loaded, or null
//
// The entry lives as long as the loaded library: a manager sends it again before every
// open.
#pragma once

#include "twain/TWAIN.h"

namespace ztq::ds {

void SetManagerEntry(DSMENTRYPROC entry);
DSMENTRYPROC ManagerEntry();
DSMENTRYPROC ExportedDSMEntry();

}  // namespace ztq::ds
