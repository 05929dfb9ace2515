// The UEFI system table and the tables that hang from it, as far as the stub uses them.
#pragma once

#include "uefi/firmware/protocols.h"
#include "uefi/firmware/types.h"

struct EFI_TABLE_HEADER {
    uint64_t Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};

enum EFI_ALLOCATE_TYPE : uint32_t { AllocateMaxAddress = 1, AllocateAddress = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };
enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
constexpr uint32_t EVT_TIMER = 0x80000000;

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    UnusedSlot RaiseTPL, RestoreTPL;
    EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
    EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
    EFI_STATUS (*GetMemoryMap)(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key, UINTN* stride, uint32_t* version);
    EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE, UINTN size, void** buffer);
    EFI_STATUS (*FreePool)(void* buffer);
    EFI_STATUS (*CreateEvent)(uint32_t type, UINTN notify_tpl, void* notify, void* context, EFI_EVENT* event);
    EFI_STATUS (*SetTimer)(EFI_EVENT, EFI_TIMER_DELAY, uint64_t time);
    EFI_STATUS (*WaitForEvent)(UINTN count, EFI_EVENT* events, UINTN* index);
    UnusedSlot SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT);
    UnusedSlot CheckEvent, InstallProtocolInterface, ReinstallProtocolInterface, UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE, const EFI_GUID* protocol, void** interface);
    UnusedSlot Reserved, RegisterProtocolNotify;
    EFI_STATUS (*LocateHandle)(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID*, void* key, UINTN* size, EFI_HANDLE* handles);
    EFI_STATUS (*LocateDevicePath)(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE*);
    EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID*, void* table);
    UnusedSlot LoadImage, StartImage, Exit, UnloadImage;
    EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, UINTN map_key);
    UnusedSlot GetNextMonotonicCount;
    EFI_STATUS (*Stall)(UINTN microseconds);
    UnusedSlot SetWatchdogTimer, ConnectController;
    EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);
    UnusedSlot OpenProtocol, CloseProtocol, OpenProtocolInformation, ProtocolsPerHandle, LocateHandleBuffer;
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** interface);
};
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, AllocatePages, 0x20);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, CloseEvent, 0x44);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, HandleProtocol, 0x58);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, LocateHandle, 0x64);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, ExitBootServices, 0x80);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, Stall, 0x88);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, DisconnectController, 0x94);
ASSERT_OFFSET_32(EFI_BOOT_SERVICES, LocateProtocol, 0xac);

constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1;

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    UnusedSlot GetTime, SetTime, GetWakeupTime, SetWakeupTime;
    EFI_STATUS (*SetVirtualAddressMap)(UINTN size, UINTN stride, uint32_t version, EFI_MEMORY_DESCRIPTOR* map);
    UnusedSlot ConvertPointer;
    EFI_STATUS (*GetVariable)(const CHAR16* name, const EFI_GUID*, uint32_t* attributes, UINTN* size, void* data);
};
ASSERT_OFFSET_32(EFI_RUNTIME_SERVICES, SetVirtualAddressMap, 0x28);
ASSERT_OFFSET_32(EFI_RUNTIME_SERVICES, GetVariable, 0x30);

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(void*) != 4 || sizeof(EFI_CONFIGURATION_TABLE) == 20);

constexpr uint64_t EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;  // "IBI SYST"

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
ASSERT_OFFSET_32(EFI_SYSTEM_TABLE, ConIn, 0x24);
ASSERT_OFFSET_32(EFI_SYSTEM_TABLE, ConOut, 0x2c);
ASSERT_OFFSET_32(EFI_SYSTEM_TABLE, RuntimeServices, 0x38);
ASSERT_OFFSET_32(EFI_SYSTEM_TABLE, ConfigurationTable, 0x44);

constexpr uint64_t EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA = 1;

struct EFI_PROPERTIES_TABLE {
    uint32_t Version;
    uint32_t Length;
    uint64_t MemoryProtectionAttribute;
};
static_assert(offsetof(EFI_PROPERTIES_TABLE, MemoryProtectionAttribute) == 8);

constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
    uint16_t Version;
    uint16_t Length;
    uint32_t RuntimeServicesSupported;
};
static_assert(offsetof(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported) == 4);
