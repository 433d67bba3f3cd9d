// The platform's public services: everything the system's code may call
// besides libpng and the C library.
#pragma once

#include "platform/ctrl.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/rtc.h"
#include "platform/stream.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/utils.h"
