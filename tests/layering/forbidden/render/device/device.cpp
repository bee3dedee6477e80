// The renderer reaching into the System's records.
#include "platform/system.h"
