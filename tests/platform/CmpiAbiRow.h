/* One fact about the CMPI header as a compiler sees it; the rows come from
 * the generated CmpiAbiFacts.inc. Shared by the C and the C++ side so that
 * both views of the header are held to the same table. */
#ifndef NEXA_TESTS_PLATFORM_CMPIABIROW_H
#define NEXA_TESTS_PLATFORM_CMPIABIROW_H

#include <stddef.h>

#include "platform/cmpi/NexaCmpi.h"

#ifdef __cplusplus
#include <type_traits>
extern "C" {
#endif

/* a, b, c by kind:
 *   struct   sizeof, alignof, 1
 *   member   offsetof, sizeof, whether the declared type matches
 *   const    value, sizeof the carrying type, value after conversion to it
 *   typedef  sizeof, alignof (0 where the table has none), whether the type matches
 * text holds a context entry name, or "undefined" for a missing macro. */
typedef struct NexaAbiRow {
  int line;
  const char* kind;
  const char* group;
  const char* name;
  long long a;
  long long b;
  long long c;
  const char* text;
} NexaAbiRow;

extern const NexaAbiRow nexaAbiRowsC[];
extern const size_t nexaAbiRowCountC;

#ifdef __cplusplus
}
#define NEXA_TYPEOF(e) decltype(e)
#define NEXA_ALIGNOF(T) alignof(T)
#define NEXA_SAME(T, ...) (std::is_same_v<T, __VA_ARGS__> ? 1 : 0)
#else
#define NEXA_TYPEOF(e) __typeof__(e)
#define NEXA_ALIGNOF(T) _Alignof(T)
/* C has no exact type identity; compatibility is the closest it gets. */
#define NEXA_SAME(T, ...) _Generic((T*)0, __typeof__(__VA_ARGS__)*: 1, default: 0)
#endif

#define NEXA_ABI_ROW(line, kind, group, name, a, b, c, text) \
  {line, kind, group, name, (long long)(a), (long long)(b), (long long)(c), text},

#endif
