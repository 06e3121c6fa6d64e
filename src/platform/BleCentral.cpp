#include "platform/BleCentral.h"
