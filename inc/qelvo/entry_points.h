// The event collector qelvo.dll as this product uses it: its 34 exports, in
// binding order, with the shapes the product calls them with.
//
// QELVO_ENTRY_POINTS(X) expands X(name, result, parameters) once per export.
// The module's binding record, its resolve loop, the reference collector's
// exports and the test double's exports are all generated from this one list.
#pragma once

#include <cstdint>

namespace qelvo {

// Opaque handle of an event, a child event or an array; null means failure.
using handle = void*;

// Passed by pointer to CreateEcEventW: 32 bytes, little-endian.
struct event_descriptor {
    std::uint64_t size;     // 32
    const wchar_t* version; // "1.0"
    const wchar_t* name;    // the event name
    std::uint64_t reserved; // 0
};
static_assert(sizeof(event_descriptor) == 32, "the collector reads a 32-byte descriptor");

// The narrow twin, for CreateEcEventA.
struct event_descriptor_a {
    std::uint64_t size;
    const char* version;
    const char* name;
    std::uint64_t reserved;
};
static_assert(sizeof(event_descriptor_a) == 32, "the collector reads a 32-byte descriptor");

// SubmitEvent's arguments as the product passes them.
inline constexpr std::uint32_t submit_flags = 16;
inline constexpr std::uint32_t submit_reserved = 0;

} // namespace qelvo

#define QELVO_ENTRY_POINTS(X)                                                                               \
    X(Init, std::uint32_t, (void))                                                                          \
    X(InitEx, std::uint32_t, (const char* settings))                                                        \
    X(RegisterCallbackA, std::uint32_t, (const char* name, void* callback, void* context))                  \
    X(SetOptionA, std::uint32_t, (const char* key, const char* value))                                      \
    X(SetOptionVarLenA, std::uint32_t, (const char* key, const void* data, std::uint32_t size))             \
    X(OverWriteReservedKeyInt64A, std::uint32_t, (const char* key, std::int64_t value))                     \
    X(OverWriteReservedKeyInt64W, std::uint32_t, (const wchar_t* key, std::int64_t value))                  \
    X(OverWriteReservedKeyStringA, std::uint32_t, (const char* key, const char* value))                     \
    X(OverWriteReservedKeyStringW, std::uint32_t, (const wchar_t* key, const wchar_t* value))               \
    X(CreateEcEventW, qelvo::handle, (const qelvo::event_descriptor* descriptor))                           \
    X(CreateEcEventA, qelvo::handle, (const qelvo::event_descriptor_a* descriptor))                         \
    X(AddKeyValueEventW, std::uint32_t, (qelvo::handle event, const wchar_t* key, const wchar_t* value))    \
    X(AddKeyValueEventA, std::uint32_t, (qelvo::handle event, const char* key, const char* value))          \
    X(AddKeyValueEventInt64W, std::uint32_t, (qelvo::handle event, const wchar_t* key, std::int64_t value)) \
    X(AddKeyValueEventInt64A, std::uint32_t, (qelvo::handle event, const char* key, std::int64_t value))    \
    X(AddKeyValueEventDoubleW, std::uint32_t, (qelvo::handle event, const wchar_t* key, double value))      \
    X(AddKeyValueEventDoubleA, std::uint32_t, (qelvo::handle event, const char* key, double value))         \
    X(CreateChildEvent, qelvo::handle, (void))                                                              \
    X(CreateArrayOfStrings, qelvo::handle, (void))                                                          \
    X(CreateArrayOfEvents, qelvo::handle, (void))                                                           \
    X(AppendEventToArray, std::uint32_t, (qelvo::handle array, qelvo::handle child))                        \
    X(AppendIntegerToArray, std::uint32_t, (qelvo::handle array, std::int64_t value))                       \
    X(AppendStringToArrayA, std::uint32_t, (qelvo::handle array, const char* value))                        \
    X(AppendStringToArrayW, std::uint32_t, (qelvo::handle array, const wchar_t* value))                     \
    X(AppendValueToParentW, std::uint32_t, (qelvo::handle parent, const wchar_t* key, qelvo::handle value)) \
    X(ReloadCommonFields, std::uint32_t, (void))                                                            \
    X(ApplySettingsOnTheFly, std::uint32_t, (const char* settings))                                         \
    X(AppendValueToParentA, std::uint32_t, (qelvo::handle parent, const char* key, qelvo::handle value))    \
    X(GetEventTextA, char*, (qelvo::handle event))                                                          \
    X(FreeEventTextA, void, (char* text))                                                                   \
    X(SubmitEvent, std::uint32_t, (qelvo::handle event, std::uint32_t flags, std::uint32_t reserved))       \
    X(DestroyEvent, void, (qelvo::handle object))                                                           \
    X(UnregisterCallbackA, std::uint32_t, (const char* name))                                               \
    X(Uninit, void, (void))

// Declares the exports of a collector built in this tree (the reference
// collector and the test double).
#define QELVO_DECLARE_EXPORT(name, result, parameters) extern "C" __declspec(dllexport) result name parameters;
