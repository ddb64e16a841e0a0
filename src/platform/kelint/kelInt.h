#pragma once
// The kelInt CMPI wrapper: value classes, status and provider bases.
#include "platform/kelint/CmpiProviders.h"
#include "platform/kelint/CmpiStatus.h"
#include "platform/kelint/CmpiValues.h"
