// Our TWAIN data source manager, libztq_twaindsm.so.
//
//   DSM_Entry                       the manager's entry (applications, and sources calling back)
//   DSM_MemAllocate / Free / Lock / Unlock / Size   container memory
//
// Sources are the regular files (no links) whose names contain ".ds", found by walking
// `<prefix>/lib/twain/` (prefix: the folder above the one that holds this library) and
// the folders of the user setting "DataSourceFolders" (an array of absolute paths) in
// the preferences domain "com.halvorSystems.twaindsm". The list is read again at every
// MSG_GETFIRST. A source is loaded once and never unloaded while the process runs.
//
// Triplets the manager answers itself (pDest null unless said):
//   DAT_PARENT    MSG_OPENDSM, MSG_CLOSEDSM (fails while the application has a source open)
//   DAT_IDENTITY  MSG_GETFIRST, MSG_GETNEXT (TWRC_ENDOFLIST at the end), MSG_GETDEFAULT,
//                 MSG_OPENDS, MSG_CLOSEDS (pData the source's identity)
//   DAT_CALLBACK  MSG_REGISTER_CALLBACK (for one source with pDest, else for all of the
//                 application's sources), MSG_INVOKE_CALLBACK (from an open source; pDest
//                 null or its application)
//   DAT_NULL      MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK, MSG_DEVICEEVENT from an
//                 open source to its application
//   DAT_STATUS    MSG_GET: the manager's condition code, cleared by reading it
//   DAT_ENTRYPOINT MSG_GET: the manager's entry and memory functions (TW_ENTRYPOINT)
// Every other triplet with a destination goes unchanged to that source's DS_Entry, with
// the caller's identity as origin, and its result comes back unchanged.
//
// A source's messages reach the application's callback at once, on the calling thread,
// as (source identity, application identity, DG_CONTROL, DAT_NULL, message, pData =
// RefCon as a pointer-sized integer). No lock of the manager is held across a call into
// a source or a callback, so both may call DSM_Entry again.
//
// When a source refuses MSG_OPENDS, the manager asks its DAT_STATUS at once and keeps the
// source's condition code as its own (DAT_STATUS without a destination reads it).
//
// Before MSG_OPENDS the manager asks the source's identity again (so the source keeps
// the Id the manager gave it) and, when the source announces DF_DS2, sends it
// DG_CONTROL/DAT_ENTRYPOINT/MSG_SET with this manager's entry points.
//
// A candidate file that cannot be loaded, lacks DS_Entry or refuses MSG_GET is left out
// of the list with one log line on stderr naming it and why; the manager's condition
// code is then TWCC_OPERATIONERROR until read.
//
// Memory: a handle is the block's address (DSM_MemLock returns it unchanged), so code
// that reads a container through the handle itself also works. Blocks are zeroed.
#pragma once

#include "twain/TWAIN.h"

#define ZTQ_TWAINDSM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

ZTQ_TWAINDSM_EXPORT TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                        TW_UINT16 MSG, TW_MEMREF pData);

// A zeroed block of `size` bytes; null for a size of 0 or when memory runs out.
ZTQ_TWAINDSM_EXPORT TW_HANDLE DSM_MemAllocate(TW_UINT32 size);
// Frees a block of DSM_MemAllocate; null does nothing.
ZTQ_TWAINDSM_EXPORT void DSM_MemFree(TW_HANDLE handle);
ZTQ_TWAINDSM_EXPORT TW_MEMREF DSM_MemLock(TW_HANDLE handle);
ZTQ_TWAINDSM_EXPORT void DSM_MemUnlock(TW_HANDLE handle);
// The size a block was allocated with; 0 for null.
ZTQ_TWAINDSM_EXPORT TW_UINT32 DSM_MemSize(TW_HANDLE handle);

#ifdef __cplusplus
}  // extern "C"

namespace ztq::twain {
// Preferences domain and key of the extra data-source folders.
inline constexpr const char* kManagerDomain = "com.halvorSystems.twaindsm";
inline constexpr const char* kDataSourceFoldersKey = "DataSourceFolders";
}  // namespace ztq::twain
#endif
