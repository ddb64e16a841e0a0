#pragma once
#include "platform/high/High.h"
