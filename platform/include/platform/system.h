// System state: what was launched, from where, on which firmware and model.
#pragma once

#include <cstdint>

// Application types.
constexpr int32_t kAppSystemMenu = 0x100;
constexpr int32_t kAppGame = 0x200;
constexpr int32_t kAppPops = 0x300;

constexpr int32_t kBootFromUmd = 0x20;  // boot source: the UMD drive

constexpr int32_t kModelPspGo = 4;  // hardware models run from 0 to 8

extern "C" {

// Gives the kind of application running (kApp*).
int32_t sceKernelApplicationType(void);
// Gives the boot source.
int32_t sceKernelBootFrom(void);
// Gives the launched file's path, or null when there is none.
const char* sceKernelInitFileName(void);
// Gives the firmware version; the major version is the top byte.
uint32_t sceKernelDevkitVersion(void);
// Gives the hardware model, 0 to 8.
int32_t sceKernelGetModel(void);

}  // extern "C"
