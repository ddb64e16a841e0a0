#pragma once
#include "platform/low/Low.h"
