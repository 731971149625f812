/* A sample event collector qelvo.dll in C99, built from the SDK alone: all 34
 * entry points of qelvo/collector.h, with the calls the module makes
 * implemented and the others answering 50 (not supported). It keeps each
 * event as a tree in a private heap made by Init and destroyed by Uninit, and
 * SubmitEvent appends the event as one line of JSON to received.jsonl beside
 * the DLL:
 *   {"event":"<name>","fields":[["<key>",<value>],...],"schema":"<version>"}
 * a value being a string, an integer, an array, or a child event
 * {"fields":[...]}. Handles stay valid until Uninit, so DestroyEvent has
 * nothing to do: a destroyed child stays part of its parent. A real collector
 * sends the event on instead, and frees what DestroyEvent is given. */
#include <qelvo/collector.h>

#include <windows.h>

/* Events are built as linked trees and turned into text only on submission. The exported Create
   functions return struct node pointers as opaque handles, and the Add and Append functions wrap
   each argument in a struct value that add links to the end of a node's item list. SubmitEvent
   walks that tree through put_node and put_value into a growing buffer, then appends the buffer to
   a file as one line. Nodes, copied strings and output buffers come from the one shared heap, so
   Init must precede the first Create call, and Uninit invalidates every handle at once. */
enum kind { kind_event, kind_array };
enum value_kind { value_text, value_integer, value_node };

struct node;

/* Tagged union in spirit: kind says which of text, integer and node is meaningful, and put_value
   reads that one alone. */
struct value {
    enum value_kind kind;
    wchar_t* text;
    int64_t integer;
    struct node* node;
};

struct item {
    wchar_t* key; /* null in an array */
    struct value value;
    struct item* next;
};

/* first and last are both null while the list is empty; last lets add append without walking, so
   items keep insertion order. name and schema are set by CreateEcEventW alone, and put_node uses a
   non-null name to tell a top-level event from a child. */
struct node {
    enum kind kind;
    wchar_t* name; /* events made by CreateEcEventW */
    wchar_t* schema;
    struct item* first;
    struct item* last;
};

static HANDLE heap;

/* Zeroed memory is relied on throughout: it ends strings, leaves unset pointers null and
   terminates item lists. Before Init and after Uninit the heap is null, so every allocation yields
   null. */
static void* allocate(size_t size) { return heap != NULL ? HeapAlloc(heap, HEAP_ZERO_MEMORY, size) : NULL; }

/* A null text becomes an empty string, so a null result means only that allocation failed. The
   terminator is not copied; it comes from the zeroed block. */
static wchar_t* copy(const wchar_t* text) {
    size_t length = text != NULL ? wcslen(text) : 0;
    wchar_t* result = allocate((length + 1) * sizeof(wchar_t));
    if (result != NULL && length > 0) memcpy(result, text, length * sizeof(wchar_t));
    return result;
}

static struct node* new_node(enum kind kind) {
    struct node* node = allocate(sizeof *node);
    if (node != NULL) node->kind = kind;
    return node;
}

/* Links the item only after its key has been copied, so a failure leaves the parent's list as it
   was. A null key is legal and marks an element written without the key pair. The node in value is
   stored by pointer, not cloned. */
static uint32_t add(qelvo_handle parent, const wchar_t* key, struct value value) {
    struct node* node = parent;
    struct item* item = allocate(sizeof *item);
    if (node == NULL || item == NULL) return 87;
    if (key != NULL && (item->key = copy(key)) == NULL) return 8;
    item->value = value;
    if (node->last != NULL)
        node->last->next = item;
    else
        node->first = item;
    node->last = item;
    return 0;
}

static struct value text_value(const wchar_t* text) {
    struct value value = {value_text, NULL, 0, NULL};
    value.text = copy(text);
    return value;
}

static struct value integer_value(int64_t integer) {
    struct value value = {value_integer, NULL, 0, NULL};
    value.integer = integer;
    return value;
}

static struct value node_value(qelvo_handle node) {
    struct value value = {value_node, NULL, 0, NULL};
    value.node = node;
    return value;
}

/* The JSON text of an event, grown in the private heap. */
struct output {
    char* data;
    size_t size;
    size_t capacity;
    int failed;
};

/* Once failed is set, later calls do nothing, so callers can write a whole tree and test the flag
   once at the end. */
static void put(struct output* out, const char* bytes, size_t count) {
    if (out->failed) return;
    if (out->size + count > out->capacity) {
        /* Doubling keeps the number of reallocations low, and adding count guarantees that this
           write fits. A first write of 1 byte gives 0 * 2 + 1 + 256 = 257; outgrowing that by 1
           byte gives 771. */
        size_t capacity = out->capacity * 2 + count + 256;
        /* The result goes into a local first because a failed HeapReAlloc leaves the old block
           valid and still owned by out. */
        char* data = out->data != NULL ? HeapReAlloc(heap, 0, out->data, capacity) : HeapAlloc(heap, 0, capacity);
        if (data == NULL) {
            out->failed = 1;
            return;
        }
        out->data = data;
        out->capacity = capacity;
    }
    memcpy(out->data + out->size, bytes, count);
    out->size += count;
}

static void put_text(struct output* out, const char* text) { put(out, text, strlen(text)); }

/* Writes a quoted JSON string; null text gives an empty pair of quotes. The 8-byte buffer holds
   the longest piece, a 6-byte escape, while UTF-8 needs at most 4 bytes. */
static void put_string(struct output* out, const wchar_t* text) {
    char buffer[8];
    put(out, "\"", 1);
    for (; text != NULL && *text != 0; ++text) {
        const wchar_t c = *text;
        if (c == L'"' || c == L'\\') {
            buffer[0] = '\\';
            buffer[1] = (char)c;
            put(out, buffer, 2);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            memcpy(buffer, "\\u00", 4);
            buffer[4] = hex[c >> 4];
            buffer[5] = hex[c & 15];
            put(out, buffer, 6);
        } else {
            /* One character, or a surrogate pair, as UTF-8. */
            int units = (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) ? 2 : 1;
            /* Both halves of a surrogate pair must be converted in one call: D83D DE00 becomes the
               four bytes F0 9F 98 80. Looking at text[1] stays within the string, since at worst
               it is the terminator. */
            int count = WideCharToMultiByte(CP_UTF8, 0, text, units, buffer, sizeof buffer, NULL, NULL);
            if (count > 0) put(out, buffer, (size_t)count);
            /* Skips the second half of a pair; the loop's own increment covers the first unit. */
            text += units - 1;
        }
    }
    put(out, "\"", 1);
}

static void put_integer(struct output* out, int64_t integer) {
    char digits[24];
    int count = 0;
    /* Negating in unsigned arithmetic avoids signed overflow for the smallest int64_t, whose
       magnitude 9223372036854775808 does not fit in int64_t. */
    uint64_t magnitude = integer < 0 ? 0 - (uint64_t)integer : (uint64_t)integer;
    do {
        /* Digits fill the array from its end backwards. For -120, '0', '2', '1' and '-' land at
           indexes 23 to 20, count is 4, and the text starts at digits + 20. The longest result is
           20 characters. */
        digits[sizeof digits - 1 - count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (integer < 0) digits[sizeof digits - 1 - count++] = '-';
    put(out, digits + sizeof digits - count, (size_t)count);
}

static void put_node(struct output* out, const struct node* node);

static void put_value(struct output* out, const struct value* value) {
    switch (value->kind) {
    case value_text: put_string(out, value->text); break;
    case value_integer: put_integer(out, value->integer); break;
    case value_node: put_node(out, value->node); break;
    }
}

/* Recurses through put_value for nested nodes, so the nodes must form a tree without cycles. A
   child holding key a with value 1 gives {"fields":[["a",1]]}. A null node, as when a null handle
   was appended, is written as null. */
static void put_node(struct output* out, const struct node* node) {
    const struct item* item;
    if (node == NULL) {
        put_text(out, "null");
        return;
    }
    put_text(out, node->kind == kind_array ? "[" : (node->name != NULL ? "{\"event\":" : "{\"fields\":["));
    /* Arrays never have a name, so this branch runs for top-level events alone. */
    if (node->name != NULL) {
        put_string(out, node->name);
        put_text(out, ",\"fields\":[");
    }
    for (item = node->first; item != NULL; item = item->next) {
        if (item != node->first) put_text(out, ",");
        if (item->key != NULL) {
            put_text(out, "[");
            put_string(out, item->key);
            put_text(out, ",");
        }
        put_value(out, &item->value);
        if (item->key != NULL) put_text(out, "]");
    }
    if (node->kind == kind_array) {
        put_text(out, "]");
    } else if (node->name != NULL) {
        put_text(out, "],\"schema\":");
        put_string(out, node->schema);
        put_text(out, "}");
    } else {
        put_text(out, "]}");
    }
}

/* received.jsonl beside this DLL. */
static int spool_path(wchar_t* path, DWORD size) {
    HMODULE self = NULL;
    DWORD length;
    /* Looking the module up by the address of a function in it finds this DLL, not the host
       executable. The unchanged reference count means there is no handle to release. */
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void*)&spool_path, &self))
        return 0;
    length = GetModuleFileNameW(self, path, size);
    /* A truncated path returns length equal to size, so this test rejects it too. The margin of 16
       covers the file name, 14 characters and a terminator, even before the module's own name is
       cut off. */
    if (length == 0 || length + 16 >= size) return 0;
    while (length > 0 && path[length - 1] != L'\\') --length;
    wcscpy(path + length, L"received.jsonl");
    return 1;
}

/* A maximum size of 0 makes the heap growable, limited by available memory. */
uint32_t Init(void) {
    heap = HeapCreate(0, 0, 0);
    if (heap == NULL) return 1; /* HeapCreate has set the last error */
    return 0;
}

uint32_t InitEx(const char* settings) {
    (void)settings;
    return 50;
}
uint32_t RegisterCallbackA(const char* name, void* callback, void* context) {
    (void)name;
    (void)callback;
    (void)context;
    return 50;
}
uint32_t SetOptionA(const char* key, const char* value) {
    (void)key;
    (void)value;
    return 50;
}
uint32_t SetOptionVarLenA(const char* key, const void* data, uint32_t size) {
    (void)key;
    (void)data;
    (void)size;
    return 50;
}
uint32_t OverWriteReservedKeyInt64A(const char* key, int64_t value) {
    (void)key;
    (void)value;
    return 50;
}
uint32_t OverWriteReservedKeyInt64W(const wchar_t* key, int64_t value) {
    (void)key;
    (void)value;
    return 50;
}
uint32_t OverWriteReservedKeyStringA(const char* key, const char* value) {
    (void)key;
    (void)value;
    return 50;
}
uint32_t OverWriteReservedKeyStringW(const wchar_t* key, const wchar_t* value) {
    (void)key;
    (void)value;
    return 50;
}

qelvo_handle CreateEcEventW(const qelvo_event_descriptor* descriptor) {
    struct node* event;
    /* The size field must match this build's structure exactly before any other field is read. */
    if (descriptor == NULL || descriptor->size != sizeof *descriptor) return NULL;
    event = new_node(kind_event);
    if (event == NULL) return NULL;
    event->name = copy(descriptor->name);
    event->schema = copy(descriptor->version);
    /* copy turns null into an empty string, so this fails only when memory ran out. A half-built
       event stays in the heap until Uninit. */
    return event->name != NULL && event->schema != NULL ? event : NULL;
}

qelvo_handle CreateEcEventA(const qelvo_event_descriptor_a* descriptor) {
    (void)descriptor;
    return NULL;
}

uint32_t AddKeyValueEventW(qelvo_handle event, const wchar_t* key, const wchar_t* value) {
    return add(event, key, text_value(value));
}
uint32_t AddKeyValueEventA(qelvo_handle event, const char* key, const char* value) {
    (void)event;
    (void)key;
    (void)value;
    return 50;
}
uint32_t AddKeyValueEventInt64W(qelvo_handle event, const wchar_t* key, int64_t value) {
    return add(event, key, integer_value(value));
}
uint32_t AddKeyValueEventInt64A(qelvo_handle event, const char* key, int64_t value) {
    (void)event;
    (void)key;
    (void)value;
    return 50;
}
uint32_t AddKeyValueEventDoubleW(qelvo_handle event, const wchar_t* key, double value) {
    (void)event;
    (void)key;
    (void)value;
    return 50;
}
uint32_t AddKeyValueEventDoubleA(qelvo_handle event, const char* key, double value) {
    (void)event;
    (void)key;
    (void)value;
    return 50;
}

/* The node has no name, which makes put_node write the short form without event and schema. */
qelvo_handle CreateChildEvent(void) { return new_node(kind_event); }
/* Both array constructors build the same node; the element type is not recorded or checked, so any
   Append call works on either. */
qelvo_handle CreateArrayOfStrings(void) { return new_node(kind_array); }
qelvo_handle CreateArrayOfEvents(void) { return new_node(kind_array); }

uint32_t AppendEventToArray(qelvo_handle array, qelvo_handle child) { return add(array, NULL, node_value(child)); }
uint32_t AppendIntegerToArray(qelvo_handle array, int64_t value) { return add(array, NULL, integer_value(value)); }
uint32_t AppendStringToArrayA(qelvo_handle array, const char* value) {
    (void)array;
    (void)value;
    return 50;
}
uint32_t AppendStringToArrayW(qelvo_handle array, const wchar_t* value) { return add(array, NULL, text_value(value)); }
/* The parent keeps a pointer to the child, so items added to the child afterwards still appear
   when the parent is submitted. */
uint32_t AppendValueToParentW(qelvo_handle parent, const wchar_t* key, qelvo_handle value) {
    return add(parent, key, node_value(value));
}
uint32_t ReloadCommonFields(void) { return 50; }
uint32_t ApplySettingsOnTheFly(const char* settings) {
    (void)settings;
    return 50;
}
uint32_t AppendValueToParentA(qelvo_handle parent, const char* key, qelvo_handle value) {
    (void)parent;
    (void)key;
    (void)value;
    return 50;
}
char* GetEventTextA(qelvo_handle event) {
    (void)event;
    return NULL;
}
void FreeEventTextA(char* text) { (void)text; }

/* Serialises the whole tree before touching the file, so running out of memory leaves no partial
   line. Submitting does not change the event. */
uint32_t SubmitEvent(qelvo_handle event, uint32_t flags, uint32_t reserved) {
    struct output out = {NULL, 0, 0, 0};
    wchar_t path[MAX_PATH + 16];
    HANDLE file;
    DWORD written = 0;
    BOOL wrote;
    if (event == NULL || flags != QELVO_SUBMIT_FLAGS || reserved != QELVO_SUBMIT_RESERVED) return 87;
    put_node(&out, event);
    put_text(&out, "\n");
    if (out.failed) return 8;
    if (!spool_path(path, MAX_PATH + 16)) return 206;
    /* Append access without general write access places the data at the end of the file, and
       OPEN_ALWAYS creates it if absent. Sharing for reading alone makes a second writer's open
       fail while this handle is open; that error is returned to the caller. */
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    /* One call writes the line with its newline. Comparing with the full out.size makes a short
       write count as failure. */
    wrote = WriteFile(file, out.data, (DWORD)out.size, &written, NULL) && written == out.size;
    CloseHandle(file);
    return wrote ? 0 : 29;
}

void DestroyEvent(qelvo_handle object) { (void)object; }
uint32_t UnregisterCallbackA(const char* name) {
    (void)name;
    return 50;
}

/* Clearing heap makes a repeated call harmless and later allocations return null. */
void Uninit(void) {
    if (heap != NULL) HeapDestroy(heap);
    heap = NULL;
}
