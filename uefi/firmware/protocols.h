// The UEFI protocols that the stub calls. Each record ends behind the last member that it uses.
#pragma once

#include "uefi/firmware/types.h"

// Console

struct EFI_INPUT_KEY {
    uint16_t ScanCode;
    CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    UnusedSlot Reset;
    EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY*);
    EFI_EVENT WaitForKey;
};
ASSERT_OFFSET_32(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey, 8);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    UnusedSlot Reset;
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text);
};
ASSERT_OFFSET_32(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString, 4);

// The image itself

struct EFI_LOADED_IMAGE_PROTOCOL {
    uint32_t Revision;
    EFI_HANDLE ParentHandle;
    void* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    uint32_t LoadOptionsSize;   // in bytes
    const CHAR16* LoadOptions;  // may be null, and need not be terminated
};
ASSERT_OFFSET_32(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle, 0x0c);
ASSERT_OFFSET_32(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions, 0x1c);

// Files

constexpr uint64_t EFI_FILE_MODE_READ = 1;

struct EFI_FILE_PROTOCOL {
    uint64_t Revision;
    EFI_STATUS (*Open)(EFI_FILE_PROTOCOL*, EFI_FILE_PROTOCOL**, const CHAR16* name, uint64_t mode, uint64_t attributes);
    EFI_STATUS (*Close)(EFI_FILE_PROTOCOL*);
    UnusedSlot Delete;
    EFI_STATUS (*Read)(EFI_FILE_PROTOCOL*, UINTN* size, void* buffer);
    UnusedSlot Write, GetPosition, SetPosition;
    EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL*, const EFI_GUID* type, UINTN* size, void* buffer);
};
ASSERT_OFFSET_32(EFI_FILE_PROTOCOL, Read, 0x14);
ASSERT_OFFSET_32(EFI_FILE_PROTOCOL, GetInfo, 0x24);

// The fixed fields; the file's name follows them.
struct EFI_FILE_INFO {
    uint64_t Size;
    uint64_t FileSize;
    uint64_t PhysicalSize;
    uint8_t CreateTime[16], LastAccessTime[16], ModificationTime[16];
    uint64_t Attribute;
};
static_assert(sizeof(EFI_FILE_INFO) == 80);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    uint64_t Revision;
    EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** root);
};
ASSERT_OFFSET_32(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume, 8);

struct EFI_LOAD_FILE2_PROTOCOL {
    EFI_STATUS (*LoadFile)(EFI_LOAD_FILE2_PROTOCOL*, const EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN boot, UINTN* size, void*);
};

// Graphics

enum EFI_GRAPHICS_PIXEL_FORMAT : int32_t {
    PixelRedGreenBlueReserved8BitPerColor,
    PixelBlueGreenRedReserved8BitPerColor,
    PixelBitMask,
    PixelBltOnly,
};

struct EFI_PIXEL_BITMASK {
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
    uint32_t Version;
    uint32_t HorizontalResolution;
    uint32_t VerticalResolution;
    EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
    EFI_PIXEL_BITMASK PixelInformation;
    uint32_t PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
    uint32_t MaxMode;
    uint32_t Mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
    UINTN SizeOfInfo;
    EFI_PHYSICAL_ADDRESS FrameBufferBase;
};
ASSERT_OFFSET_32(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase, 0x10);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
    EFI_STATUS (*QueryMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL*, uint32_t, UINTN*, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION**);
    EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL*, uint32_t mode);
    UnusedSlot Blt;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};
ASSERT_OFFSET_32(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode, 0x0c);

// Random numbers

struct EFI_RNG_PROTOCOL {
    UnusedSlot GetInfo;
    EFI_STATUS (*GetRNG)(EFI_RNG_PROTOCOL*, const EFI_GUID* algorithm, UINTN size, uint8_t* bytes);
};
ASSERT_OFFSET_32(EFI_RNG_PROTOCOL, GetRNG, 4);

// TPM

constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;

struct EFI_TCG2_PROTOCOL {
    UnusedSlot GetCapability;
    EFI_STATUS (*GetEventLog)(EFI_TCG2_PROTOCOL*, uint32_t format, uint64_t* start, uint64_t* last, BOOLEAN* truncated);
};
ASSERT_OFFSET_32(EFI_TCG2_PROTOCOL, GetEventLog, 4);

// PCI

enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

struct EFI_PCI_IO_PROTOCOL {
    using ConfigAccess = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH, uint32_t offset, UINTN count,
                                        void* buffer);
    UnusedSlot PollMem, PollIo, Mem[2], Io[2];
    struct {
        ConfigAccess Read;
        ConfigAccess Write;
    } Pci;
    UnusedSlot CopyMem, Map, Unmap, AllocateBuffer, FreeBuffer, Flush;
    EFI_STATUS (*GetLocation)(EFI_PCI_IO_PROTOCOL*, UINTN* segment, UINTN* bus, UINTN* device, UINTN* function);
};
ASSERT_OFFSET_32(EFI_PCI_IO_PROTOCOL, Pci, 0x18);
ASSERT_OFFSET_32(EFI_PCI_IO_PROTOCOL, GetLocation, 0x38);
