// Every GUID that the stub knows.
#pragma once

#include "uefi/firmware/types.h"

// From the five groups in which a GUID is written.
consteval EFI_GUID make_guid(uint32_t first, uint16_t second, uint16_t third, uint16_t fourth, uint64_t fifth) {
    EFI_GUID guid{first, second, third, {}};
    const uint64_t tail = uint64_t{fourth} << 48 | fifth;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(tail >> (56 - 8 * i));
    return guid;
}

// Protocols
constexpr auto EFI_LOADED_IMAGE_PROTOCOL_GUID = make_guid(0x5b1b31a1, 0x9562, 0x11d2, 0x8e3f, 0x00a0c969723b);
constexpr auto EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID = make_guid(0x9042a9de, 0x23dc, 0x4a38, 0x96fb, 0x7aded080516a);
constexpr auto EFI_CONSOLE_OUT_DEVICE_GUID = make_guid(0xd3b36f2c, 0xd551, 0x11d4, 0x9a46, 0x0090273fc14d);
constexpr auto EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = make_guid(0x964e5b22, 0x6459, 0x11d2, 0x8e39, 0x00a0c969723b);
constexpr auto EFI_LOAD_FILE2_PROTOCOL_GUID = make_guid(0x4006c0c1, 0xfcb3, 0x403e, 0x996d, 0x4a6c8724e06d);
constexpr auto EFI_RNG_PROTOCOL_GUID = make_guid(0x3152bca5, 0xeade, 0x433d, 0x862e, 0xc01cdc291f44);
constexpr auto EFI_TCG2_PROTOCOL_GUID = make_guid(0x607f766c, 0x7455, 0x42be, 0x930b, 0xe4d76db2720f);
constexpr auto EFI_PCI_IO_PROTOCOL_GUID = make_guid(0x4cf5b200, 0x68b8, 0x4ca5, 0x9eec, 0xb23e3f50029a);

// Arguments of their members
constexpr auto EFI_FILE_INFO_ID = make_guid(0x09576e92, 0x6d3f, 0x11d2, 0x8e39, 0x00a0c969723b);
constexpr auto EFI_RNG_ALGORITHM_RAW = make_guid(0xe43176d7, 0xb6e8, 0x4827, 0xb784, 0x7ffdc4b68561);
constexpr auto TAVRO_EFI_INITRD_MEDIA_GUID = make_guid(0x5568e427, 0x68fc, 0x4f3d, 0xac74, 0xca555231cc68);

// Vendors of variables
constexpr auto EFI_GLOBAL_VARIABLE = make_guid(0x8be4df61, 0x93ca, 0x11d2, 0xaa0d, 0x00e098032b8c);
constexpr auto MOK_VENDOR_GUID = make_guid(0x605dab50, 0xe046, 0x4300, 0xabb6, 0x3dd810dd8b23);

// Configuration tables that firmware installs
constexpr auto EFI_DTB_TABLE_GUID = make_guid(0xb1b621d5, 0xf19c, 0x41a5, 0x830b, 0xd9152c69aae0);
constexpr auto EFI_PROPERTIES_TABLE_GUID = make_guid(0x880aaca3, 0x4adc, 0x4a04, 0x9079, 0xb747340825e5);
constexpr auto EFI_RT_PROPERTIES_TABLE_GUID = make_guid(0xeb66918a, 0x7eef, 0x402a, 0x842e, 0x931d21c38ae9);
constexpr auto EFI_TCG2_FINAL_EVENTS_TABLE_GUID = make_guid(0x1e2ed096, 0x30e2, 0x4254, 0xbd89, 0x863bbef82325);

// Configuration tables that the stub installs for the kernel
constexpr auto CPU_REGS_CONFIG_TABLE_GUID = make_guid(0xef79e4aa, 0x3c3d, 0x4989, 0xb902, 0x07a943e550d2);
constexpr auto FRAMEBUFFER_CONFIG_TABLE_GUID = make_guid(0xe03fc20a, 0x85dc, 0x406e, 0xb90e, 0x4ab502371d95);
constexpr auto EVENT_LOG_CONFIG_TABLE_GUID = make_guid(0xb7799cb0, 0xeca2, 0x4943, 0x9667, 0x1fae07b747fa);
constexpr auto SEED_CONFIG_TABLE_GUID = make_guid(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81e5, 0x8aadf180f57b);
constexpr auto MEMRESERVE_CONFIG_TABLE_GUID = make_guid(0x888eb0c6, 0x8ede, 0x4ff5, 0xa8f0, 0x9aee5cb977c2);
