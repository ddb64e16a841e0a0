/*
 * The kernel management interface: a user registers a signature record that
 * names its callbacks, then starts (Begin) and stops (End) their delivery.
 *
 * Signature record, 80 bytes: at offset 68 the number of callback
 * descriptions (uint32), at offset 72 their address (64-bit). A callback
 * description is 64 bytes with the callback's address at offset 8. Events
 * are delivered to the first description's callback.
 */
#ifndef NEXA_PLATFORM_KMGMT_MGMTUSER_H
#define NEXA_PLATFORM_KMGMT_MGMTUSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Called on a thread of the interface with (0, 0, adapter name, event
 * record); the event record is a nexa_Event: uint64 time at 0, 32-bit word at
 * 8, uint32 event id at 12. */
typedef void (*hyk_MgmtCallback)(uint64_t cookie, uint64_t instance, const char* adapterName, const void* event);

/* Each returns 0 on success, non-zero on a bad argument or handle. Destroy
 * refuses a registration whose delivery has begun and not ended, and waits
 * for the interface's own threads, which may be calling a callback: never
 * call it holding a lock a callback waits for. */
int hyk_MgmtUserInit(const void* signature, int flags, uint64_t* handle);
int hyk_MgmtUserBegin(uint64_t handle);
int hyk_MgmtUserEnd(uint64_t handle);
int hyk_MgmtUserDestroy(uint64_t handle);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
