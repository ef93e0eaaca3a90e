// korvoeng: the debugger engine. Umbrella header for the exported interface.
#pragma once

#include <korvoeng/types.h>
#include <korvoeng/errors.h>
#include <korvoeng/services.h>
#include <korvoeng/link.h>
#include <korvoeng/memory.h>
#include <korvoeng/execution.h>
#include <korvoeng/breakpoints.h>
#include <korvoeng/connection.h>
#include <korvoeng/mcuinfo.h>
#include <korvoeng/debugdata.h>
#include <korvoeng/expr.h>
#include <korvoeng/symbols.h>
#include <korvoeng/image.h>
#include <korvoeng/asm.h>
#include <korvoeng/events.h>
