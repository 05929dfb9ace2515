// The basic types of UEFI's 32-bit ARM binding, under the names that the UEFI Specification gives them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Pins a field of a record that holds pointers. The host tests have wider pointers, and firmware to match.
#define ASSERT_OFFSET_32(Record, field, offset) static_assert(sizeof(void*) != 4 || offsetof(Record, field) == (offset))

using UINTN = uint32_t;
using BOOLEAN = uint8_t;
using CHAR16 = char16_t;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_PHYSICAL_ADDRESS = uint64_t;

// A table slot that the stub does not call.
using UnusedSlot = void*;

using EFI_STATUS = uint32_t;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000e;
constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012;

struct EFI_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

enum EFI_MEMORY_TYPE : uint32_t {
    EfiLoaderData = 2,
    EfiRuntimeServicesData = 6,
    EfiConventionalMemory = 7,
    EfiACPIReclaimMemory = 9,
};

constexpr uint32_t EFI_PAGE_SIZE = 4096;
constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

// Firmware may append fields: step through a map by its descriptor size, never by sizeof.
struct EFI_MEMORY_DESCRIPTOR {
    uint32_t Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    uint64_t VirtualStart;
    uint64_t NumberOfPages;
    uint64_t Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40 && offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);

struct EFI_DEVICE_PATH_PROTOCOL {
    uint8_t Type;
    uint8_t SubType;
    uint8_t Length[2];
};

// Firmware maps memory one to one, so an address below 4 GiB is a pointer.
constexpr uint64_t ADDRESS_SPACE_BYTES = uint64_t{1} << 32;
constexpr uint32_t HIGHEST_ADDRESS = UINT32_MAX;

template <typename T = uint8_t>
T* pointer_to(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t{address});
}

inline uint32_t address_of(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
